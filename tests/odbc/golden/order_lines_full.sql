if exists (select * from dbo.sysobjects where id = object_id(N'[dbo].[Order Lines]') and OBJECTPROPERTY(id, N'IsUserTable') = 1)
drop table [dbo].[Order Lines]
GO

CREATE TABLE [dbo].[Order Lines] (
	[OrderID] [int] IDENTITY (1000, 5) NOT FOR REPLICATION NOT NULL ,
	[LineNo] [smallint] NOT NULL ,
	[Product] [nvarchar] (50) COLLATE SQL_Latin1_General_CP1_CI_AS NOT NULL ,
	[Price] [money] NULL ,
	[Qty] [numeric](10, 2) NOT NULL ,
	[Total] AS ([Price] * [Qty]) ,
	[RowID] [uniqueidentifier] ROWGUIDCOL NOT NULL ,
	[Code] [CodeType] COLLATE Latin1_General_BIN NULL ,
	[Notes] [ntext] COLLATE SQL_Latin1_General_CP1_CI_AS NULL ,
	[Stamp] [timestamp] NOT NULL 
) ON [PRIMARY] TEXTIMAGE_ON [BLOBS]
GO

ALTER TABLE [dbo].[Order Lines] WITH NOCHECK ADD CONSTRAINT [PK_OrderLines] PRIMARY KEY CLUSTERED ( [OrderID], [LineNo] DESC ) WITH FILLFACTOR = 90 ON [PRIMARY]
GO

ALTER TABLE [dbo].[Order Lines] WITH NOCHECK ADD CONSTRAINT [UQ_OrderLines_RowID] UNIQUE NONCLUSTERED ( [RowID] ) ON [INDEXES]
GO

ALTER TABLE [dbo].[Order Lines] ADD CONSTRAINT [DF_OrderLines_Price] DEFAULT (0) FOR [Price]
GO

ALTER TABLE [dbo].[Order Lines] ADD CONSTRAINT [DF_OrderLines_RowID] DEFAULT (newid()) FOR [RowID]
GO

ALTER TABLE [dbo].[Order Lines] WITH NOCHECK ADD CONSTRAINT [CK_OrderLines_LineNo] CHECK NOT FOR REPLICATION ([LineNo] < 1000)
GO

ALTER TABLE [dbo].[Order Lines] NOCHECK CONSTRAINT [CK_OrderLines_LineNo]
GO

ALTER TABLE [dbo].[Order Lines] ADD CONSTRAINT [CK_OrderLines_Qty] CHECK ([Qty] > 0)
GO

CREATE INDEX [IX_OrderLines_Product] ON [dbo].[Order Lines]([Product], [Qty] DESC) ON [INDEXES]
GO

CREATE UNIQUE INDEX [UX_OrderLines_Code] ON [dbo].[Order Lines]([Code]) WITH FILLFACTOR = 80 ON [PRIMARY]
GO

ALTER TABLE [dbo].[Order Lines] ADD CONSTRAINT [FK_OrderLines_Orders] FOREIGN KEY ( [OrderID] ) REFERENCES [dbo].[Orders] ( [ID] ) ON DELETE CASCADE
GO

ALTER TABLE [dbo].[Order Lines] WITH NOCHECK ADD CONSTRAINT [FK_OrderLines_Products] FOREIGN KEY ( [Product], [Code] ) REFERENCES [sales].[Products] ( [Name], [Code] ) ON UPDATE CASCADE NOT FOR REPLICATION
GO

ALTER TABLE [dbo].[Order Lines] NOCHECK CONSTRAINT [FK_OrderLines_Products]
GO

SET QUOTED_IDENTIFIER OFF
GO
SET ANSI_NULLS ON
GO

CREATE TRIGGER [trOrderLinesAudit] ON [dbo].[Order Lines]
FOR UPDATE
AS
IF UPDATE([Qty]) INSERT INTO [dbo].[Audit] ([Line], [Note]) SELECT [OrderID], 'step 0' FROM inserted
IF UPDATE([Qty]) INSERT INTO [dbo].[Audit] ([Line], [Note]) SELECT [OrderID], 'step 1' FROM inserted
IF UPDATE([Qty]) INSERT INTO [dbo].[Audit] ([Line], [Note]) SELECT [OrderID], 'step 2' FROM inserted
IF UPDATE([Qty]) INSERT INTO [dbo].[Audit] ([Line], [Note]) SELECT [OrderID], 'step 3' FROM inserted
IF UPDATE([Qty]) INSERT INTO [dbo].[Audit] ([Line], [Note]) SELECT [OrderID], 'step 4' FROM inserted
IF UPDATE([Qty]) INSERT INTO [dbo].[Audit] ([Line], [Note]) SELECT [OrderID], 'step 5' FROM inserted
IF UPDATE([Qty]) INSERT INTO [dbo].[Audit] ([Line], [Note]) SELECT [OrderID], 'step 6' FROM inserted
IF UPDATE([Qty]) INSERT INTO [dbo].[Audit] ([Line], [Note]) SELECT [OrderID], 'step 7' FROM inserted
IF UPDATE([Qty]) INSERT INTO [dbo].[Audit] ([Line], [Note]) SELECT [OrderID], 'step 8' FROM inserted
IF UPDATE([Qty]) INSERT INTO [dbo].[Audit] ([Line], [Note]) SELECT [OrderID], 'step 9' FROM inserted
IF UPDATE([Qty]) INSERT INTO [dbo].[Audit] ([Line], [Note]) SELECT [OrderID], 'step 10' FROM inserted
IF UPDATE([Qty]) INSERT INTO [dbo].[Audit] ([Line], [Note]) SELECT [OrderID], 'step 11' FROM inserted
IF UPDATE([Qty]) INSERT INTO [dbo].[Audit] ([Line], [Note]) SELECT [OrderID], 'step 12' FROM inserted
IF UPDATE([Qty]) INSERT INTO [dbo].[Audit] ([Line], [Note]) SELECT [OrderID], 'step 13' FROM inserted
IF UPDATE([Qty]) INSERT INTO [dbo].[Audit] ([Line], [Note]) SELECT [OrderID], 'step 14' FROM inserted
IF UPDATE([Qty]) INSERT INTO [dbo].[Audit] ([Line], [Note]) SELECT [OrderID], 'step 15' FROM inserted
IF UPDATE([Qty]) INSERT INTO [dbo].[Audit] ([Line], [Note]) SELECT [OrderID], 'step 16' FROM inserted
IF UPDATE([Qty]) INSERT INTO [dbo].[Audit] ([Line], [Note]) SELECT [OrderID], 'step 17' FROM inserted
IF UPDATE([Qty]) INSERT INTO [dbo].[Audit] ([Line], [Note]) SELECT [OrderID], 'step 18' FROM inserted
IF UPDATE([Qty]) INSERT INTO [dbo].[Audit] ([Line], [Note]) SELECT [OrderID], 'step 19' FROM inserted
IF UPDATE([Qty]) INSERT INTO [dbo].[Audit] ([Line], [Note]) SELECT [OrderID], 'step 20' FROM inserted
IF UPDATE([Qty]) INSERT INTO [dbo].[Audit] ([Line], [Note]) SELECT [OrderID], 'step 21' FROM inserted
IF UPDATE([Qty]) INSERT INTO [dbo].[Audit] ([Line], [Note]) SELECT [OrderID], 'step 22' FROM inserted
IF UPDATE([Qty]) INSERT INTO [dbo].[Audit] ([Line], [Note]) SELECT [OrderID], 'step 23' FROM inserted
IF UPDATE([Qty]) INSERT INTO [dbo].[Audit] ([Line], [Note]) SELECT [OrderID], 'step 24' FROM inserted
IF UPDATE([Qty]) INSERT INTO [dbo].[Audit] ([Line], [Note]) SELECT [OrderID], 'step 25' FROM inserted
IF UPDATE([Qty]) INSERT INTO [dbo].[Audit] ([Line], [Note]) SELECT [OrderID], 'step 26' FROM inserted
IF UPDATE([Qty]) INSERT INTO [dbo].[Audit] ([Line], [Note]) SELECT [OrderID], 'step 27' FROM inserted
IF UPDATE([Qty]) INSERT INTO [dbo].[Audit] ([Line], [Note]) SELECT [OrderID], 'step 28' FROM inserted
IF UPDATE([Qty]) INSERT INTO [dbo].[Audit] ([Line], [Note]) SELECT [OrderID], 'step 29' FROM inserted
IF UPDATE([Qty]) INSERT INTO [dbo].[Audit] ([Line], [Note]) SELECT [OrderID], 'step 30' FROM inserted
IF UPDATE([Qty]) INSERT INTO [dbo].[Audit] ([Line], [Note]) SELECT [OrderID], 'step 31' FROM inserted
IF UPDATE([Qty]) INSERT INTO [dbo].[Audit] ([Line], [Note]) SELECT [OrderID], 'step 32' FROM inserted
IF UPDATE([Qty]) INSERT INTO [dbo].[Audit] ([Line], [Note]) SELECT [OrderID], 'step 33' FROM inserted
IF UPDATE([Qty]) INSERT INTO [dbo].[Audit] ([Line], [Note]) SELECT [OrderID], 'step 34' FROM inserted
IF UPDATE([Qty]) INSERT INTO [dbo].[Audit] ([Line], [Note]) SELECT [OrderID], 'step 35' FROM inserted
IF UPDATE([Qty]) INSERT INTO [dbo].[Audit] ([Line], [Note]) SELECT [OrderID], 'step 36' FROM inserted
IF UPDATE([Qty]) INSERT INTO [dbo].[Audit] ([Line], [Note]) SELECT [OrderID], 'step 37' FROM inserted
IF UPDATE([Qty]) INSERT INTO [dbo].[Audit] ([Line], [Note]) SELECT [OrderID], 'step 38' FROM inserted
IF UPDATE([Qty]) INSERT INTO [dbo].[Audit] ([Line], [Note]) SELECT [OrderID], 'step 39' FROM inserted
IF UPDATE([Qty]) INSERT INTO [dbo].[Audit] ([Line], [Note]) SELECT [OrderID], 'step 40' FROM inserted
IF UPDATE([Qty]) INSERT INTO [dbo].[Audit] ([Line], [Note]) SELECT [OrderID], 'step 41' FROM inserted
IF UPDATE([Qty]) INSERT INTO [dbo].[Audit] ([Line], [Note]) SELECT [OrderID], 'step 42' FROM inserted
IF UPDATE([Qty]) INSERT INTO [dbo].[Audit] ([Line], [Note]) SELECT [OrderID], 'step 43' FROM inserted
IF UPDATE([Qty]) INSERT INTO [dbo].[Audit] ([Line], [Note]) SELECT [OrderID], 'step 44' FROM inserted
IF UPDATE([Qty]) INSERT INTO [dbo].[Audit] ([Line], [Note]) SELECT [OrderID], 'step 45' FROM inserted
IF UPDATE([Qty]) INSERT INTO [dbo].[Audit] ([Line], [Note]) SELECT [OrderID], 'step 46' FROM inserted
IF UPDATE([Qty]) INSERT INTO [dbo].[Audit] ([Line], [Note]) SELECT [OrderID], 'step 47' FROM inserted
IF UPDATE([Qty]) INSERT INTO [dbo].[Audit] ([Line], [Note]) SELECT [OrderID], 'step 48' FROM inserted
IF UPDATE([Qty]) INSERT INTO [dbo].[Audit] ([Line], [Note]) SELECT [OrderID], 'step 49' FROM inserted
IF UPDATE([Qty]) INSERT INTO [dbo].[Audit] ([Line], [Note]) SELECT [OrderID], 'step 50' FROM inserted
IF UPDATE([Qty]) INSERT INTO [dbo].[Audit] ([Line], [Note]) SELECT [OrderID], 'step 51' FROM inserted
IF UPDATE([Qty]) INSERT INTO [dbo].[Audit] ([Line], [Note]) SELECT [OrderID], 'step 52' FROM inserted
IF UPDATE([Qty]) INSERT INTO [dbo].[Audit] ([Line], [Note]) SELECT [OrderID], 'step 53' FROM inserted
IF UPDATE([Qty]) INSERT INTO [dbo].[Audit] ([Line], [Note]) SELECT [OrderID], 'step 54' FROM inserted
IF UPDATE([Qty]) INSERT INTO [dbo].[Audit] ([Line], [Note]) SELECT [OrderID], 'step 55' FROM inserted
IF UPDATE([Qty]) INSERT INTO [dbo].[Audit] ([Line], [Note]) SELECT [OrderID], 'step 56' FROM inserted
IF UPDATE([Qty]) INSERT INTO [dbo].[Audit] ([Line], [Note]) SELECT [OrderID], 'step 57' FROM inserted
IF UPDATE([Qty]) INSERT INTO [dbo].[Audit] ([Line], [Note]) SELECT [OrderID], 'step 58' FROM inserted
IF UPDATE([Qty]) INSERT INTO [dbo].[Audit] ([Line], [Note]) SELECT [OrderID], 'step 59' FROM inserted
IF UPDATE([Qty]) INSERT INTO [dbo].[Audit] ([Line], [Note]) SELECT [OrderID], 'step 60' FROM inserted
IF UPDATE([Qty]) INSERT INTO [dbo].[Audit] ([Line], [Note]) SELECT [OrderID], 'step 61' FROM inserted
IF UPDATE([Qty]) INSERT INTO [dbo].[Audit] ([Line], [Note]) SELECT [OrderID], 'step 62' FROM inserted
IF UPDATE([Qty]) INSERT INTO [dbo].[Audit] ([Line], [Note]) SELECT [OrderID], 'step 63' FROM inserted
IF UPDATE([Qty]) INSERT INTO [dbo].[Audit] ([Line], [Note]) SELECT [OrderID], 'step 64' FROM inserted
IF UPDATE([Qty]) INSERT INTO [dbo].[Audit] ([Line], [Note]) SELECT [OrderID], 'step 65' FROM inserted
IF UPDATE([Qty]) INSERT INTO [dbo].[Audit] ([Line], [Note]) SELECT [OrderID], 'step 66' FROM inserted
IF UPDATE([Qty]) INSERT INTO [dbo].[Audit] ([Line], [Note]) SELECT [OrderID], 'step 67' FROM inserted
IF UPDATE([Qty]) INSERT INTO [dbo].[Audit] ([Line], [Note]) SELECT [OrderID], 'step 68' FROM inserted
IF UPDATE([Qty]) INSERT INTO [dbo].[Audit] ([Line], [Note]) SELECT [OrderID], 'step 69' FROM inserted
IF UPDATE([Qty]) INSERT INTO [dbo].[Audit] ([Line], [Note]) SELECT [OrderID], 'step 70' FROM inserted
IF UPDATE([Qty]) INSERT INTO [dbo].[Audit] ([Line], [Note]) SELECT [OrderID], 'step 71' FROM inserted
IF UPDATE([Qty]) INSERT INTO [dbo].[Audit] ([Line], [Note]) SELECT [OrderID], 'step 72' FROM inserted
IF UPDATE([Qty]) INSERT INTO [dbo].[Audit] ([Line], [Note]) SELECT [OrderID], 'step 73' FROM inserted
IF UPDATE([Qty]) INSERT INTO [dbo].[Audit] ([Line], [Note]) SELECT [OrderID], 'step 74' FROM inserted
IF UPDATE([Qty]) INSERT INTO [dbo].[Audit] ([Line], [Note]) SELECT [OrderID], 'step 75' FROM inserted
IF UPDATE([Qty]) INSERT INTO [dbo].[Audit] ([Line], [Note]) SELECT [OrderID], 'step 76' FROM inserted
IF UPDATE([Qty]) INSERT INTO [dbo].[Audit] ([Line], [Note]) SELECT [OrderID], 'step 77' FROM inserted
IF UPDATE([Qty]) INSERT INTO [dbo].[Audit] ([Line], [Note]) SELECT [OrderID], 'step 78' FROM inserted
IF UPDATE([Qty]) INSERT INTO [dbo].[Audit] ([Line], [Note]) SELECT [OrderID], 'step 79' FROM inserted
IF UPDATE([Qty]) INSERT INTO [dbo].[Audit] ([Line], [Note]) SELECT [OrderID], 'step 80' FROM inserted
IF UPDATE([Qty]) INSERT INTO [dbo].[Audit] ([Line], [Note]) SELECT [OrderID], 'step 81' FROM inserted
IF UPDATE([Qty]) INSERT INTO [dbo].[Audit] ([Line], [Note]) SELECT [OrderID], 'step 82' FROM inserted
IF UPDATE([Qty]) INSERT INTO [dbo].[Audit] ([Line], [Note]) SELECT [OrderID], 'step 83' FROM inserted
IF UPDATE([Qty]) INSERT INTO [dbo].[Audit] ([Line], [Note]) SELECT [OrderID], 'step 84' FROM inserted
IF UPDATE([Qty]) INSERT INTO [dbo].[Audit] ([Line], [Note]) SELECT [OrderID], 'step 85' FROM inserted
IF UPDATE([Qty]) INSERT INTO [dbo].[Audit] ([Line], [Note]) SELECT [OrderID], 'step 86' FROM inserted
IF UPDATE([Qty]) INSERT INTO [dbo].[Audit] ([Line], [Note]) SELECT [OrderID], 'step 87' FROM inserted
IF UPDATE([Qty]) INSERT INTO [dbo].[Audit] ([Line], [Note]) SELECT [OrderID], 'step 88' FROM inserted
IF UPDATE([Qty]) INSERT INTO [dbo].[Audit] ([Line], [Note]) SELECT [OrderID], 'step 89' FROM inserted
IF UPDATE([Qty]) INSERT INTO [dbo].[Audit] ([Line], [Note]) SELECT [OrderID], 'step 90' FROM inserted
IF UPDATE([Qty]) INSERT INTO [dbo].[Audit] ([Line], [Note]) SELECT [OrderID], 'step 91' FROM inserted
IF UPDATE([Qty]) INSERT INTO [dbo].[Audit] ([Line], [Note]) SELECT [OrderID], 'step 92' FROM inserted
IF UPDATE([Qty]) INSERT INTO [dbo].[Audit] ([Line], [Note]) SELECT [OrderID], 'step 93' FROM inserted
IF UPDATE([Qty]) INSERT INTO [dbo].[Audit] ([Line], [Note]) SELECT [OrderID], 'step 94' FROM inserted
IF UPDATE([Qty]) INSERT INTO [dbo].[Audit] ([Line], [Note]) SELECT [OrderID], 'step 95' FROM inserted
IF UPDATE([Qty]) INSERT INTO [dbo].[Audit] ([Line], [Note]) SELECT [OrderID], 'step 96' FROM inserted
IF UPDATE([Qty]) INSERT INTO [dbo].[Audit] ([Line], [Note]) SELECT [OrderID], 'step 97' FROM inserted
IF UPDATE([Qty]) INSERT INTO [dbo].[Audit] ([Line], [Note]) SELECT [OrderID], 'step 98' FROM inserted
IF UPDATE([Qty]) INSERT INTO [dbo].[Audit] ([Line], [Note]) SELECT [OrderID], 'step 99' FROM inserted
IF UPDATE([Qty]) INSERT INTO [dbo].[Audit] ([Line], [Note]) SELECT [OrderID], 'step 100' FROM inserted
IF UPDATE([Qty]) INSERT INTO [dbo].[Audit] ([Line], [Note]) SELECT [OrderID], 'step 101' FROM inserted
IF UPDATE([Qty]) INSERT INTO [dbo].[Audit] ([Line], [Note]) SELECT [OrderID], 'step 102' FROM inserted
IF UPDATE([Qty]) INSERT INTO [dbo].[Audit] ([Line], [Note]) SELECT [OrderID], 'step 103' FROM inserted
IF UPDATE([Qty]) INSERT INTO [dbo].[Audit] ([Line], [Note]) SELECT [OrderID], 'step 104' FROM inserted
IF UPDATE([Qty]) INSERT INTO [dbo].[Audit] ([Line], [Note]) SELECT [OrderID], 'step 105' FROM inserted
IF UPDATE([Qty]) INSERT INTO [dbo].[Audit] ([Line], [Note]) SELECT [OrderID], 'step 106' FROM inserted
IF UPDATE([Qty]) INSERT INTO [dbo].[Audit] ([Line], [Note]) SELECT [OrderID], 'step 107' FROM inserted
IF UPDATE([Qty]) INSERT INTO [dbo].[Audit] ([Line], [Note]) SELECT [OrderID], 'step 108' FROM inserted
IF UPDATE([Qty]) INSERT INTO [dbo].[Audit] ([Line], [Note]) SELECT [OrderID], 'step 109' FROM inserted
IF UPDATE([Qty]) INSERT INTO [dbo].[Audit] ([Line], [Note]) SELECT [OrderID], 'step 110' FROM inserted
IF UPDATE([Qty]) INSERT INTO [dbo].[Audit] ([Line], [Note]) SELECT [OrderID], 'step 111' FROM inserted
IF UPDATE([Qty]) INSERT INTO [dbo].[Audit] ([Line], [Note]) SELECT [OrderID], 'step 112' FROM inserted
IF UPDATE([Qty]) INSERT INTO [dbo].[Audit] ([Line], [Note]) SELECT [OrderID], 'step 113' FROM inserted
IF UPDATE([Qty]) INSERT INTO [dbo].[Audit] ([Line], [Note]) SELECT [OrderID], 'step 114' FROM inserted
IF UPDATE([Qty]) INSERT INTO [dbo].[Audit] ([Line], [Note]) SELECT [OrderID], 'step 115' FROM inserted
IF UPDATE([Qty]) INSERT INTO [dbo].[Audit] ([Line], [Note]) SELECT [OrderID], 'step 116' FROM inserted
IF UPDATE([Qty]) INSERT INTO [dbo].[Audit] ([Line], [Note]) SELECT [OrderID], 'step 117' FROM inserted
IF UPDATE([Qty]) INSERT INTO [dbo].[Audit] ([Line], [Note]) SELECT [OrderID], 'step 118' FROM inserted
IF UPDATE([Qty]) INSERT INTO [dbo].[Audit] ([Line], [Note]) SELECT [OrderID], 'step 119' FROM inserted
GO

SET QUOTED_IDENTIFIER OFF
GO
SET ANSI_NULLS ON
GO

GRANT SELECT ON [dbo].[Order Lines] ( [OrderID], [LineNo], [Price], [Qty], [Total], [RowID], [Notes], [Stamp] ) TO [auditor]
GO

GRANT UPDATE ON [dbo].[Order Lines] ( [Price], [Qty] ) TO [clerk]
GO

DENY DELETE ON [dbo].[Order Lines] TO [clerk]
GO

GRANT INSERT ON [dbo].[Order Lines] TO [manager] WITH GRANT OPTION
GO

GRANT SELECT, REFERENCES ON [dbo].[Order Lines] TO [public]
GO

