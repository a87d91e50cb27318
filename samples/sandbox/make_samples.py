#!/usr/bin/env python3
"""Writes the two sample databases SalesV1.sql and SalesV2.sql of the sandbox
server. The output is plain T-SQL; running

    quillmere_sandbox_normalize samples/sandbox

afterwards (built from bench/sandbox) rewrites both files in the sandbox's own
layout, which is what the repository keeps. Deterministic: same output every run.
"""
import os
import random
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
FIRST = ["Anna", "Boris", "Clara", "Dmitri", "Elena", "Felix", "Greta", "Hugo", "Irina", "Jonas",
         "Katja", "Lukas", "Marta", "Nikolai", "Olga", "Pavel", "Queenie", "Rosa", "Sergei", "Tanja"]
LAST = ["Adler", "Berg", "Claes", "Dorn", "Engel", "Falk", "Graf", "Hahn", "Iwanow", "Jung"]
CITIES = ["Berlin", "Hamburg", "Munich", "Cologne", "Frankfurt", "Stuttgart", "Leipzig", "Dresden"]
PRODUCTS = ["Chair", "Desk", "Lamp", "Shelf", "Sofa", "Table", "Stool", "Bench", "Cabinet", "Mirror",
            "Rug", "Clock", "Vase", "Frame", "Pillow", "Blanket", "Basket", "Candle", "Curtain", "Hook",
            "Drawer", "Bed", "Wardrobe", "Ottoman", "Trolley"]
NOTES = ["urgent", "gift wrap", "call first", "back door", "fragile", "", "weekend only", "no bell"]


def q(s):
    return "'" + s.replace("'", "''") + "'"


def go(out, text):
    out.append(text.rstrip("\r\n") + "\r\nGO\r\n\r\n")


def build(version):
    rnd = random.Random(2000)
    v2 = version == 2
    out = []
    go(out, """CREATE TABLE [dbo].[Customers] (
	[Id] [int] IDENTITY (1, 1) NOT NULL CONSTRAINT [PK_Customers] PRIMARY KEY CLUSTERED,
	[Name] [varchar] (50) NOT NULL,
	[City] [varchar] (20) NULL,
	[Email] [varchar] (100) NULL,
	[Notes] [text] NULL,
	[CreatedAt] [datetime] NOT NULL CONSTRAINT [DF_Customers_CreatedAt] DEFAULT (getdate()),
	[IsActive] [bit] NOT NULL CONSTRAINT [DF_Customers_IsActive] DEFAULT (1)
)""")
    go(out, "CREATE INDEX [IX_Customers_City] ON [dbo].[Customers]([City])")
    go(out, "GRANT SELECT ON [dbo].[Customers] TO [public]")
    go(out, """CREATE TABLE [dbo].[Products] (
	[Id] [int] IDENTITY (100, 10) NOT NULL CONSTRAINT [PK_Products] PRIMARY KEY CLUSTERED,
	[Sku] [char] (8) NOT NULL CONSTRAINT [UQ_Products_Sku] UNIQUE NONCLUSTERED,
	[Name] [nvarchar] (60) NOT NULL,
	[Price] [money] NOT NULL CONSTRAINT [CK_Products_Price] CHECK ([Price] >= 0),
	[Weight] [float] NULL,
	[RowGuid] [uniqueidentifier] ROWGUIDCOL NOT NULL CONSTRAINT [DF_Products_RowGuid] DEFAULT (newid())
)""")
    if v2:
        go(out, """CREATE TABLE [dbo].[ShipMethods] (
	[Id] [int] NOT NULL CONSTRAINT [PK_ShipMethods] PRIMARY KEY CLUSTERED,
	[Name] [varchar] (30) NOT NULL
)""")
    note = "[varchar] (50)" if v2 else "[varchar] (20)"
    code = "[char] (4)" if v2 else "[int]"
    amount = "[numeric](12, 4)" if v2 else "[numeric](10, 2)"
    extra = (",\r\n\t[ShippedAt] [datetime] NULL,\r\n\t[ShipMethodId] [int] NULL" if v2
             else ",\r\n\t[LegacyFlag] [char] (1) NULL")
    go(out, f"""CREATE TABLE [dbo].[Orders] (
	[Id] [int] IDENTITY (1, 1) NOT NULL,
	[CustomerId] [int] NOT NULL,
	[OrderDate] [datetime] NOT NULL,
	[Note] {note} NULL,
	[Code] {code} NULL,
	[Amount] {amount} NOT NULL,
	[Status] [tinyint] NOT NULL{extra}
)""")
    go(out, "ALTER TABLE [dbo].[Orders] WITH NOCHECK ADD CONSTRAINT [PK_Orders] PRIMARY KEY CLUSTERED ([Id])")
    go(out, "ALTER TABLE [dbo].[Orders] ADD CONSTRAINT [DF_Orders_Status] DEFAULT (0) FOR [Status]")
    go(out, "ALTER TABLE [dbo].[Orders] ADD CONSTRAINT [CK_Orders_Status] CHECK ([Status] between 0 and 5)")
    go(out, "CREATE INDEX [IX_Orders_CustomerId] ON [dbo].[Orders]([CustomerId], [OrderDate] DESC)")
    go(out, "ALTER TABLE [dbo].[Orders] ADD CONSTRAINT [FK_Orders_Customers] FOREIGN KEY ([CustomerId]) REFERENCES [dbo].[Customers] ([Id])")
    if v2:
        go(out, "ALTER TABLE [dbo].[Orders] ADD CONSTRAINT [FK_Orders_ShipMethods] FOREIGN KEY ([ShipMethodId]) REFERENCES [dbo].[ShipMethods] ([Id])")
        go(out, "GRANT SELECT, INSERT ON [dbo].[Orders] TO [public]")
    else:
        go(out, "GRANT SELECT ON [dbo].[Orders] TO [public]")
    qty_default = " CONSTRAINT [DF_OrderLines_Qty] DEFAULT (1)" if v2 else ""
    go(out, f"""CREATE TABLE [dbo].[OrderLines] (
	[Id] [int] IDENTITY (1, 1) NOT NULL CONSTRAINT [PK_OrderLines] PRIMARY KEY CLUSTERED,
	[OrderId] [int] NOT NULL,
	[ProductId] [int] NOT NULL CONSTRAINT [FK_OrderLines_Products] REFERENCES [dbo].[Products] ([Id]),
	[Qty] [int] NOT NULL{qty_default} CONSTRAINT [CK_OrderLines_Qty] CHECK ([Qty] > 0),
	[UnitPrice] [money] NOT NULL,
	[LineTotal] AS ([Qty] * [UnitPrice])
)""")
    go(out, "CREATE INDEX [IX_OrderLines_OrderId] ON [dbo].[OrderLines]([OrderId])")
    if v2:
        go(out, "DENY DELETE ON [dbo].[OrderLines] TO [public]")
    go(out, """CREATE TRIGGER trOrderLinesQty ON dbo.OrderLines
FOR INSERT, UPDATE
AS
IF EXISTS (SELECT * FROM inserted WHERE Qty > """ + ("500" if v2 else "1000") + """)
    RAISERROR ('Quantity too large', 16, 1)""")
    if not v2:
        go(out, """CREATE TABLE [dbo].[AuditLog] (
	[Id] [int] IDENTITY (1, 1) NOT NULL CONSTRAINT [PK_AuditLog] PRIMARY KEY CLUSTERED,
	[Message] [nvarchar] (200) NOT NULL,
	[At] [datetime] NOT NULL CONSTRAINT [DF_AuditLog_At] DEFAULT (getdate()),
	[Version] [timestamp] NOT NULL
)""")

    # rows
    rows = []
    rows.append("SET IDENTITY_INSERT [dbo].[Customers] ON")
    for i in range(1, 41):
        name = rnd.choice(FIRST) + " " + rnd.choice(LAST)
        city = rnd.choice(CITIES)
        email = name.lower().replace(" ", ".") + "@example.com"
        notes = "NULL" if i % 3 else q("Customer since " + str(1995 + i % 8) + "; prefers " + rnd.choice(NOTES or ["mail"]))
        rows.append(f"INSERT INTO [dbo].[Customers] ([Id], [Name], [City], [Email], [Notes], [CreatedAt], [IsActive]) "
                    f"VALUES ({i}, {q(name)}, {q(city)}, {q(email)}, {notes}, '2003-{1 + i % 12:02d}-{1 + i % 28:02d} 10:{i % 60:02d}:00', {0 if i % 7 == 0 else 1})")
    rows.append("SET IDENTITY_INSERT [dbo].[Customers] OFF")
    go(out, "\r\n".join(rows))
    rows = ["SET IDENTITY_INSERT [dbo].[Products] ON"]
    for i, p in enumerate(PRODUCTS):
        pid = 100 + 10 * i
        price = f"{rnd.randint(5, 900)}.{rnd.randint(0, 99):02d}"
        weight = "NULL" if i % 5 == 0 else f"{rnd.randint(1, 400) / 8}"
        guid = "%08X-%04X-4%03X-8%03X-%012X" % (rnd.getrandbits(32), rnd.getrandbits(16), rnd.getrandbits(12),
                                                 rnd.getrandbits(12), rnd.getrandbits(48))
        rows.append(f"INSERT INTO [dbo].[Products] ([Id], [Sku], [Name], [Price], [Weight], [RowGuid]) "
                    f"VALUES ({pid}, 'SKU{i:05d}', N{q(p)}, {price}, {weight}, '{guid}')")
    rows.append("SET IDENTITY_INSERT [dbo].[Products] OFF")
    go(out, "\r\n".join(rows))
    if v2:
        go(out, "\r\n".join(f"INSERT INTO [dbo].[ShipMethods] ([Id], [Name]) VALUES ({i}, {q(n)})"
                            for i, n in enumerate(["Post", "Courier", "Pickup", "Freight"], 1)))
    rows = ["SET IDENTITY_INSERT [dbo].[Orders] ON"]
    lines = []
    line_id = 1
    for i in range(1, 81):
        cust = rnd.randint(1, 40)
        date = f"2004-{1 + i % 12:02d}-{1 + (i * 7) % 28:02d} {8 + i % 10:02d}:{(i * 13) % 60:02d}:00"
        n = rnd.choice(NOTES)
        codev = rnd.randint(1, 9999)
        amount = f"{rnd.randint(10, 5000)}.{rnd.randint(0, 99):02d}"
        status = rnd.randint(0, 5)
        if v2:
            shipped = "NULL" if status < 3 else f"'2004-{1 + i % 12:02d}-{2 + (i * 7) % 26:02d} 09:00:00'"
            method = "NULL" if status < 3 else str(1 + i % 4)
            amount = amount + "00"
            rows.append(f"INSERT INTO [dbo].[Orders] ([Id], [CustomerId], [OrderDate], [Note], [Code], [Amount], [Status], [ShippedAt], [ShipMethodId]) "
                        f"VALUES ({i}, {cust}, '{date}', {q(n) if n else 'NULL'}, '{codev}', {amount}, {status}, {shipped}, {method})")
        else:
            # The flag is no longer set anywhere, so dropping it in V2 loses nothing.
            flag = "NULL"
            rows.append(f"INSERT INTO [dbo].[Orders] ([Id], [CustomerId], [OrderDate], [Note], [Code], [Amount], [Status], [LegacyFlag]) "
                        f"VALUES ({i}, {cust}, '{date}', {q(n) if n else 'NULL'}, {codev}, {amount}, {status}, {flag})")
        for _ in range(rnd.randint(1, 4)):
            prod = 100 + 10 * rnd.randint(0, len(PRODUCTS) - 1)
            lines.append(f"INSERT INTO [dbo].[OrderLines] ([Id], [OrderId], [ProductId], [Qty], [UnitPrice]) "
                         f"VALUES ({line_id}, {i}, {prod}, {rnd.randint(1, 12)}, {rnd.randint(5, 900)}.{rnd.randint(0, 99):02d})")
            line_id += 1
    rows.append("SET IDENTITY_INSERT [dbo].[Orders] OFF")
    go(out, "\r\n".join(rows))
    go(out, "\r\n".join(["SET IDENTITY_INSERT [dbo].[OrderLines] ON"] + lines + ["SET IDENTITY_INSERT [dbo].[OrderLines] OFF"]))
    if not v2:
        go(out, "\r\n".join(f"INSERT INTO [dbo].[AuditLog] ([Message], [At]) VALUES (N{q('Import batch ' + str(i))}, '2004-06-{i:02d} 23:00:00')"
                            for i in range(1, 11)))

    # views, procedures, functions
    go(out, "SET QUOTED_IDENTIFIER ON")
    go(out, """CREATE VIEW dbo.vActiveCustomers
AS
SELECT Id, Name, City FROM dbo.Customers WHERE IsActive = 1""")
    go(out, "GRANT SELECT ON [dbo].[vActiveCustomers] TO [public]")
    if v2:
        go(out, """CREATE VIEW dbo.vCustomerOrders
AS
SELECT c.Name, c.City, o.Id AS OrderId, o.OrderDate, o.Amount, o.ShippedAt
FROM dbo.Customers c INNER JOIN dbo.Orders o ON o.CustomerId = c.Id""")
        go(out, """CREATE VIEW dbo.vShipments
AS
SELECT o.Id, o.ShippedAt, s.Name AS Method
FROM dbo.Orders o JOIN dbo.ShipMethods s ON s.Id = o.ShipMethodId""")
    else:
        go(out, """CREATE VIEW dbo.vCustomerOrders
AS
SELECT c.Name, o.Id AS OrderId, o.OrderDate, o.Amount
FROM dbo.Customers c INNER JOIN dbo.Orders o ON o.CustomerId = c.Id""")
    go(out, """CREATE PROCEDURE dbo.uspOrdersOf @CustomerId int
AS
SELECT Id, OrderDate, Amount FROM dbo.Orders WHERE CustomerId = @CustomerId""" +
       ("\r\nORDER BY OrderDate DESC" if v2 else ""))
    go(out, "GRANT EXECUTE ON [dbo].[uspOrdersOf] TO [public]")
    go(out, """CREATE PROCEDURE dbo.uspTopProducts @Top int = 5
AS
SET ROWCOUNT @Top
SELECT ProductId, SUM(Qty) AS Qty FROM dbo.OrderLines GROUP BY ProductId ORDER BY 2 DESC
SET ROWCOUNT 0""")
    if v2:
        go(out, """CREATE PROCEDURE dbo.uspShipOrder @OrderId int, @MethodId int
AS
UPDATE dbo.Orders SET ShippedAt = getdate(), ShipMethodId = @MethodId, Status = 3 WHERE Id = @OrderId""")
    else:
        go(out, """CREATE PROCEDURE dbo.uspLegacyCleanup
AS
DELETE FROM dbo.AuditLog WHERE At < dateadd(year, -1, getdate())""")
    go(out, """CREATE FUNCTION dbo.fnOrderTotal (@OrderId int)
RETURNS money
AS
BEGIN
	RETURN (SELECT """ + ("ISNULL(SUM(Qty * UnitPrice), 0)" if v2 else "SUM(Qty * UnitPrice)") + """ FROM dbo.OrderLines WHERE OrderId = @OrderId)
END""")
    go(out, "GRANT EXECUTE ON [dbo].[fnOrderTotal] TO [public]")
    go(out, """CREATE FUNCTION dbo.fnCustomerOrders (@CustomerId int)
RETURNS TABLE
AS
RETURN (SELECT Id, OrderDate, Amount FROM dbo.Orders WHERE CustomerId = @CustomerId)""")
    if v2:
        go(out, """CREATE FUNCTION dbo.fnProductSales (@From datetime)
RETURNS @Sales TABLE (ProductId int, Qty int)
AS
BEGIN
	INSERT @Sales SELECT l.ProductId, SUM(l.Qty) FROM dbo.OrderLines l
		JOIN dbo.Orders o ON o.Id = l.OrderId WHERE o.OrderDate >= @From GROUP BY l.ProductId
	RETURN
END""")
    else:
        go(out, """CREATE FUNCTION dbo.fnLegacyCode (@Code int)
RETURNS varchar(10)
AS
BEGIN
	RETURN 'L-' + CONVERT(varchar(8), @Code)
END""")
    go(out, "SET QUOTED_IDENTIFIER OFF")
    return "".join(out)


def main():
    folder = sys.argv[1] if len(sys.argv) > 1 else HERE
    for version in (1, 2):
        with open(os.path.join(folder, f"SalesV{version}.sql"), "w", newline="") as f:
            f.write(build(version))


if __name__ == "__main__":
    main()
