-- Quillmere sandbox database
-- Collation: SQL_Latin1_General_CP1_CI_AS
-- Options: auto update statistics, auto create statistics, torn page detection

CREATE TABLE [dbo].[Customers] (
	[Id] [int] IDENTITY (1, 1) NOT NULL ,
	[Name] [varchar] (50) COLLATE SQL_Latin1_General_CP1_CI_AS NOT NULL ,
	[City] [varchar] (20) COLLATE SQL_Latin1_General_CP1_CI_AS NULL ,
	[Email] [varchar] (100) COLLATE SQL_Latin1_General_CP1_CI_AS NULL ,
	[Notes] [text] COLLATE SQL_Latin1_General_CP1_CI_AS NULL ,
	[CreatedAt] [datetime] NOT NULL ,
	[IsActive] [bit] NOT NULL 
) ON [PRIMARY] TEXTIMAGE_ON [PRIMARY]
GO

ALTER TABLE [dbo].[Customers] WITH NOCHECK ADD CONSTRAINT [PK_Customers] PRIMARY KEY CLUSTERED ( [Id] ) ON [PRIMARY]
GO

ALTER TABLE [dbo].[Customers] ADD CONSTRAINT [DF_Customers_CreatedAt] DEFAULT (getdate()) FOR [CreatedAt]
GO

ALTER TABLE [dbo].[Customers] ADD CONSTRAINT [DF_Customers_IsActive] DEFAULT (1) FOR [IsActive]
GO

CREATE INDEX [IX_Customers_City] ON [dbo].[Customers]([City]) ON [PRIMARY]
GO

GRANT SELECT ON [dbo].[Customers] TO [public]
GO

SET IDENTITY_INSERT [dbo].[Customers] ON
GO

INSERT INTO [dbo].[Customers] ([Id], [Name], [City], [Email], [Notes], [CreatedAt], [IsActive]) VALUES (1, 'Olga Adler', 'Dresden', 'olga.adler@example.com', NULL, '2003-02-02 10:01:00.000', 1)
INSERT INTO [dbo].[Customers] ([Id], [Name], [City], [Email], [Notes], [CreatedAt], [IsActive]) VALUES (2, 'Irina Claes', 'Munich', 'irina.claes@example.com', NULL, '2003-03-03 10:02:00.000', 1)
INSERT INTO [dbo].[Customers] ([Id], [Name], [City], [Email], [Notes], [CreatedAt], [IsActive]) VALUES (3, 'Marta Dorn', 'Munich', 'marta.dorn@example.com', 'Customer since 1998; prefers ', '2003-04-04 10:03:00.000', 1)
INSERT INTO [dbo].[Customers] ([Id], [Name], [City], [Email], [Notes], [CreatedAt], [IsActive]) VALUES (4, 'Lukas Iwanow', 'Leipzig', 'lukas.iwanow@example.com', NULL, '2003-05-05 10:04:00.000', 1)
INSERT INTO [dbo].[Customers] ([Id], [Name], [City], [Email], [Notes], [CreatedAt], [IsActive]) VALUES (5, 'Anna Dorn', 'Berlin', 'anna.dorn@example.com', NULL, '2003-06-06 10:05:00.000', 1)
INSERT INTO [dbo].[Customers] ([Id], [Name], [City], [Email], [Notes], [CreatedAt], [IsActive]) VALUES (6, 'Tanja Jung', 'Dresden', 'tanja.jung@example.com', 'Customer since 2001; prefers back door', '2003-07-07 10:06:00.000', 1)
INSERT INTO [dbo].[Customers] ([Id], [Name], [City], [Email], [Notes], [CreatedAt], [IsActive]) VALUES (7, 'Clara Adler', 'Cologne', 'clara.adler@example.com', NULL, '2003-08-08 10:07:00.000', 0)
INSERT INTO [dbo].[Customers] ([Id], [Name], [City], [Email], [Notes], [CreatedAt], [IsActive]) VALUES (8, 'Pavel Berg', 'Cologne', 'pavel.berg@example.com', NULL, '2003-09-09 10:08:00.000', 1)
INSERT INTO [dbo].[Customers] ([Id], [Name], [City], [Email], [Notes], [CreatedAt], [IsActive]) VALUES (9, 'Queenie Berg', 'Frankfurt', 'queenie.berg@example.com', 'Customer since 1996; prefers no bell', '2003-10-10 10:09:00.000', 1)
INSERT INTO [dbo].[Customers] ([Id], [Name], [City], [Email], [Notes], [CreatedAt], [IsActive]) VALUES (10, 'Nikolai Adler', 'Stuttgart', 'nikolai.adler@example.com', NULL, '2003-11-11 10:10:00.000', 1)
INSERT INTO [dbo].[Customers] ([Id], [Name], [City], [Email], [Notes], [CreatedAt], [IsActive]) VALUES (11, 'Queenie Claes', 'Cologne', 'queenie.claes@example.com', NULL, '2003-12-12 10:11:00.000', 1)
INSERT INTO [dbo].[Customers] ([Id], [Name], [City], [Email], [Notes], [CreatedAt], [IsActive]) VALUES (12, 'Marta Hahn', 'Berlin', 'marta.hahn@example.com', 'Customer since 1999; prefers urgent', '2003-01-13 10:12:00.000', 1)
INSERT INTO [dbo].[Customers] ([Id], [Name], [City], [Email], [Notes], [CreatedAt], [IsActive]) VALUES (13, 'Jonas Berg', 'Frankfurt', 'jonas.berg@example.com', NULL, '2003-02-14 10:13:00.000', 1)
INSERT INTO [dbo].[Customers] ([Id], [Name], [City], [Email], [Notes], [CreatedAt], [IsActive]) VALUES (14, 'Sergei Jung', 'Berlin', 'sergei.jung@example.com', NULL, '2003-03-15 10:14:00.000', 0)
INSERT INTO [dbo].[Customers] ([Id], [Name], [City], [Email], [Notes], [CreatedAt], [IsActive]) VALUES (15, 'Dmitri Adler', 'Hamburg', 'dmitri.adler@example.com', 'Customer since 2002; prefers gift wrap', '2003-04-16 10:15:00.000', 1)
INSERT INTO [dbo].[Customers] ([Id], [Name], [City], [Email], [Notes], [CreatedAt], [IsActive]) VALUES (16, 'Queenie Graf', 'Cologne', 'queenie.graf@example.com', NULL, '2003-05-17 10:16:00.000', 1)
INSERT INTO [dbo].[Customers] ([Id], [Name], [City], [Email], [Notes], [CreatedAt], [IsActive]) VALUES (17, 'Greta Dorn', 'Berlin', 'greta.dorn@example.com', NULL, '2003-06-18 10:17:00.000', 1)
INSERT INTO [dbo].[Customers] ([Id], [Name], [City], [Email], [Notes], [CreatedAt], [IsActive]) VALUES (18, 'Anna Berg', 'Munich', 'anna.berg@example.com', 'Customer since 1997; prefers call first', '2003-07-19 10:18:00.000', 1)
INSERT INTO [dbo].[Customers] ([Id], [Name], [City], [Email], [Notes], [CreatedAt], [IsActive]) VALUES (19, 'Jonas Dorn', 'Hamburg', 'jonas.dorn@example.com', NULL, '2003-08-20 10:19:00.000', 1)
INSERT INTO [dbo].[Customers] ([Id], [Name], [City], [Email], [Notes], [CreatedAt], [IsActive]) VALUES (20, 'Rosa Jung', 'Munich', 'rosa.jung@example.com', NULL, '2003-09-21 10:20:00.000', 1)
INSERT INTO [dbo].[Customers] ([Id], [Name], [City], [Email], [Notes], [CreatedAt], [IsActive]) VALUES (21, 'Hugo Jung', 'Berlin', 'hugo.jung@example.com', 'Customer since 2000; prefers no bell', '2003-10-22 10:21:00.000', 0)
INSERT INTO [dbo].[Customers] ([Id], [Name], [City], [Email], [Notes], [CreatedAt], [IsActive]) VALUES (22, 'Katja Adler', 'Stuttgart', 'katja.adler@example.com', NULL, '2003-11-23 10:22:00.000', 1)
INSERT INTO [dbo].[Customers] ([Id], [Name], [City], [Email], [Notes], [CreatedAt], [IsActive]) VALUES (23, 'Anna Claes', 'Leipzig', 'anna.claes@example.com', NULL, '2003-12-24 10:23:00.000', 1)
INSERT INTO [dbo].[Customers] ([Id], [Name], [City], [Email], [Notes], [CreatedAt], [IsActive]) VALUES (24, 'Jonas Hahn', 'Leipzig', 'jonas.hahn@example.com', 'Customer since 1995; prefers weekend only', '2003-01-25 10:24:00.000', 1)
INSERT INTO [dbo].[Customers] ([Id], [Name], [City], [Email], [Notes], [CreatedAt], [IsActive]) VALUES (25, 'Elena Dorn', 'Berlin', 'elena.dorn@example.com', NULL, '2003-02-26 10:25:00.000', 1)
INSERT INTO [dbo].[Customers] ([Id], [Name], [City], [Email], [Notes], [CreatedAt], [IsActive]) VALUES (26, 'Hugo Adler', 'Dresden', 'hugo.adler@example.com', NULL, '2003-03-27 10:26:00.000', 1)
INSERT INTO [dbo].[Customers] ([Id], [Name], [City], [Email], [Notes], [CreatedAt], [IsActive]) VALUES (27, 'Felix Iwanow', 'Stuttgart', 'felix.iwanow@example.com', 'Customer since 1998; prefers ', '2003-04-28 10:27:00.000', 1)
INSERT INTO [dbo].[Customers] ([Id], [Name], [City], [Email], [Notes], [CreatedAt], [IsActive]) VALUES (28, 'Greta Jung', 'Leipzig', 'greta.jung@example.com', NULL, '2003-05-01 10:28:00.000', 0)
INSERT INTO [dbo].[Customers] ([Id], [Name], [City], [Email], [Notes], [CreatedAt], [IsActive]) VALUES (29, 'Pavel Claes', 'Frankfurt', 'pavel.claes@example.com', NULL, '2003-06-02 10:29:00.000', 1)
INSERT INTO [dbo].[Customers] ([Id], [Name], [City], [Email], [Notes], [CreatedAt], [IsActive]) VALUES (30, 'Elena Adler', 'Cologne', 'elena.adler@example.com', 'Customer since 2001; prefers ', '2003-07-03 10:30:00.000', 1)
INSERT INTO [dbo].[Customers] ([Id], [Name], [City], [Email], [Notes], [CreatedAt], [IsActive]) VALUES (31, 'Queenie Graf', 'Munich', 'queenie.graf@example.com', NULL, '2003-08-04 10:31:00.000', 1)
INSERT INTO [dbo].[Customers] ([Id], [Name], [City], [Email], [Notes], [CreatedAt], [IsActive]) VALUES (32, 'Nikolai Falk', 'Frankfurt', 'nikolai.falk@example.com', NULL, '2003-09-05 10:32:00.000', 1)
INSERT INTO [dbo].[Customers] ([Id], [Name], [City], [Email], [Notes], [CreatedAt], [IsActive]) VALUES (33, 'Marta Jung', 'Munich', 'marta.jung@example.com', 'Customer since 1996; prefers call first', '2003-10-06 10:33:00.000', 1)
INSERT INTO [dbo].[Customers] ([Id], [Name], [City], [Email], [Notes], [CreatedAt], [IsActive]) VALUES (34, 'Hugo Adler', 'Cologne', 'hugo.adler@example.com', NULL, '2003-11-07 10:34:00.000', 1)
INSERT INTO [dbo].[Customers] ([Id], [Name], [City], [Email], [Notes], [CreatedAt], [IsActive]) VALUES (35, 'Nikolai Iwanow', 'Frankfurt', 'nikolai.iwanow@example.com', NULL, '2003-12-08 10:35:00.000', 0)
INSERT INTO [dbo].[Customers] ([Id], [Name], [City], [Email], [Notes], [CreatedAt], [IsActive]) VALUES (36, 'Boris Hahn', 'Hamburg', 'boris.hahn@example.com', 'Customer since 1999; prefers gift wrap', '2003-01-09 10:36:00.000', 1)
INSERT INTO [dbo].[Customers] ([Id], [Name], [City], [Email], [Notes], [CreatedAt], [IsActive]) VALUES (37, 'Greta Falk', 'Leipzig', 'greta.falk@example.com', NULL, '2003-02-10 10:37:00.000', 1)
INSERT INTO [dbo].[Customers] ([Id], [Name], [City], [Email], [Notes], [CreatedAt], [IsActive]) VALUES (38, 'Jonas Graf', 'Leipzig', 'jonas.graf@example.com', NULL, '2003-03-11 10:38:00.000', 1)
INSERT INTO [dbo].[Customers] ([Id], [Name], [City], [Email], [Notes], [CreatedAt], [IsActive]) VALUES (39, 'Boris Dorn', 'Munich', 'boris.dorn@example.com', 'Customer since 2002; prefers ', '2003-04-12 10:39:00.000', 1)
INSERT INTO [dbo].[Customers] ([Id], [Name], [City], [Email], [Notes], [CreatedAt], [IsActive]) VALUES (40, 'Lukas Dorn', 'Dresden', 'lukas.dorn@example.com', NULL, '2003-05-13 10:40:00.000', 1)
GO

SET IDENTITY_INSERT [dbo].[Customers] OFF
GO

CREATE TABLE [dbo].[Products] (
	[Id] [int] IDENTITY (100, 10) NOT NULL ,
	[Sku] [char] (8) COLLATE SQL_Latin1_General_CP1_CI_AS NOT NULL ,
	[Name] [nvarchar] (60) COLLATE SQL_Latin1_General_CP1_CI_AS NOT NULL ,
	[Price] [money] NOT NULL ,
	[Weight] [float] NULL ,
	[RowGuid] [uniqueidentifier] ROWGUIDCOL NOT NULL 
) ON [PRIMARY]
GO

ALTER TABLE [dbo].[Products] WITH NOCHECK ADD CONSTRAINT [PK_Products] PRIMARY KEY CLUSTERED ( [Id] ) ON [PRIMARY]
GO

ALTER TABLE [dbo].[Products] WITH NOCHECK ADD CONSTRAINT [UQ_Products_Sku] UNIQUE NONCLUSTERED ( [Sku] ) ON [PRIMARY]
GO

ALTER TABLE [dbo].[Products] ADD CONSTRAINT [DF_Products_RowGuid] DEFAULT (newid()) FOR [RowGuid]
GO

ALTER TABLE [dbo].[Products] ADD CONSTRAINT [CK_Products_Price] CHECK ([Price] >= 0)
GO

SET IDENTITY_INSERT [dbo].[Products] ON
GO

INSERT INTO [dbo].[Products] ([Id], [Sku], [Name], [Price], [Weight], [RowGuid]) VALUES (100, 'SKU00000', N'Chair', 244.4900, NULL, 'D17379B9-FBC1-41D9-8E37-90ED3111606A')
INSERT INTO [dbo].[Products] ([Id], [Sku], [Name], [Price], [Weight], [RowGuid]) VALUES (110, 'SKU00001', N'Desk', 766.9500, 1e+01, 'E9B3E949-9C3A-468B-8C51-159801E139E5')
INSERT INTO [dbo].[Products] ([Id], [Sku], [Name], [Price], [Weight], [RowGuid]) VALUES (120, 'SKU00002', N'Lamp', 402.4200, 8.5e+00, '8775FCB3-003A-41CD-8A80-0F708F1A5918')
INSERT INTO [dbo].[Products] ([Id], [Sku], [Name], [Price], [Weight], [RowGuid]) VALUES (130, 'SKU00003', N'Shelf', 87.6900, 4.0875e+01, '8C2F936D-B83F-4E4C-8B75-000B12612A54')
INSERT INTO [dbo].[Products] ([Id], [Sku], [Name], [Price], [Weight], [RowGuid]) VALUES (140, 'SKU00004', N'Sofa', 248.9300, 4.175e+01, 'C0093342-777E-44D7-8711-7A20EFBAD06D')
INSERT INTO [dbo].[Products] ([Id], [Sku], [Name], [Price], [Weight], [RowGuid]) VALUES (150, 'SKU00005', N'Table', 120.0900, NULL, '3C14450C-0441-48B9-8331-D363B79CCA64')
INSERT INTO [dbo].[Products] ([Id], [Sku], [Name], [Price], [Weight], [RowGuid]) VALUES (160, 'SKU00006', N'Stool', 809.6100, 2.7625e+01, '842D5C46-A8EB-4D1B-8769-EA0CD7BC35C9')
INSERT INTO [dbo].[Products] ([Id], [Sku], [Name], [Price], [Weight], [RowGuid]) VALUES (170, 'SKU00007', N'Bench', 738.1300, 2.625e+00, '153AF40A-0CF7-4169-871C-5DA2CF27C555')
INSERT INTO [dbo].[Products] ([Id], [Sku], [Name], [Price], [Weight], [RowGuid]) VALUES (180, 'SKU00008', N'Cabinet', 429.7900, 4.2375e+01, '53211C46-B77F-4F3B-81A8-88D37FA10BB6')
INSERT INTO [dbo].[Products] ([Id], [Sku], [Name], [Price], [Weight], [RowGuid]) VALUES (190, 'SKU00009', N'Mirror', 70.3700, 4.8375e+01, '4C940508-8783-4F5E-8117-6FABA6935876')
INSERT INTO [dbo].[Products] ([Id], [Sku], [Name], [Price], [Weight], [RowGuid]) VALUES (200, 'SKU00010', N'Rug', 309.6200, NULL, '79C4B793-CE80-4109-880A-076C9873FF1C')
INSERT INTO [dbo].[Products] ([Id], [Sku], [Name], [Price], [Weight], [RowGuid]) VALUES (210, 'SKU00011', N'Clock', 578.0900, 6.875e+00, '575AFE37-323C-4436-835C-99BE92A76A27')
INSERT INTO [dbo].[Products] ([Id], [Sku], [Name], [Price], [Weight], [RowGuid]) VALUES (220, 'SKU00012', N'Vase', 230.9000, 2.3375e+01, '02A79C9A-5172-40F8-8B5C-81BCFCFEE3A5')
INSERT INTO [dbo].[Products] ([Id], [Sku], [Name], [Price], [Weight], [RowGuid]) VALUES (230, 'SKU00013', N'Frame', 163.8600, 2.375e+01, '5375DBED-3F8E-457E-88EE-87BB53D92865')
INSERT INTO [dbo].[Products] ([Id], [Sku], [Name], [Price], [Weight], [RowGuid]) VALUES (240, 'SKU00014', N'Pillow', 404.1800, 4.1e+01, '6D81C24F-5274-4DA9-83A7-C463BA2E8010')
INSERT INTO [dbo].[Products] ([Id], [Sku], [Name], [Price], [Weight], [RowGuid]) VALUES (250, 'SKU00015', N'Blanket', 351.1500, NULL, 'D7EB4748-66E0-4EF7-89D5-D2FE963DD917')
INSERT INTO [dbo].[Products] ([Id], [Sku], [Name], [Price], [Weight], [RowGuid]) VALUES (260, 'SKU00016', N'Basket', 325.7000, 4.225e+01, 'F40936C7-E8C6-4D2D-890D-AC5374908063')
INSERT INTO [dbo].[Products] ([Id], [Sku], [Name], [Price], [Weight], [RowGuid]) VALUES (270, 'SKU00017', N'Candle', 94.1600, 1.0875e+01, 'FA618131-2014-4A7B-82E1-32BD4A716635')
INSERT INTO [dbo].[Products] ([Id], [Sku], [Name], [Price], [Weight], [RowGuid]) VALUES (280, 'SKU00018', N'Curtain', 8.0200, 1.4e+01, '638A1E8E-4BC1-49A1-88B1-635847700C84')
INSERT INTO [dbo].[Products] ([Id], [Sku], [Name], [Price], [Weight], [RowGuid]) VALUES (290, 'SKU00019', N'Hook', 447.8200, 1.4875e+01, '7BAC7895-AFC7-472B-82A2-D85928BBD83A')
INSERT INTO [dbo].[Products] ([Id], [Sku], [Name], [Price], [Weight], [RowGuid]) VALUES (300, 'SKU00020', N'Drawer', 158.2300, NULL, '05A9A47F-A982-45FB-8B6B-C1CBD773B5D0')
INSERT INTO [dbo].[Products] ([Id], [Sku], [Name], [Price], [Weight], [RowGuid]) VALUES (310, 'SKU00021', N'Bed', 561.3000, 4.75e+01, '2A9AB335-E759-4439-83C8-5B044131657E')
INSERT INTO [dbo].[Products] ([Id], [Sku], [Name], [Price], [Weight], [RowGuid]) VALUES (320, 'SKU00022', N'Wardrobe', 734.4700, 2.05e+01, 'E0B451C4-F862-4433-8803-6FFEB1755ACF')
INSERT INTO [dbo].[Products] ([Id], [Sku], [Name], [Price], [Weight], [RowGuid]) VALUES (330, 'SKU00023', N'Ottoman', 17.6400, 1.0625e+01, '27196A87-B1B5-4273-8338-AFC12F87662F')
INSERT INTO [dbo].[Products] ([Id], [Sku], [Name], [Price], [Weight], [RowGuid]) VALUES (340, 'SKU00024', N'Trolley', 794.3500, 1.8125e+01, 'CE383AB1-CCFB-426C-81B7-C303E6924236')
GO

SET IDENTITY_INSERT [dbo].[Products] OFF
GO

CREATE TABLE [dbo].[Orders] (
	[Id] [int] IDENTITY (1, 1) NOT NULL ,
	[CustomerId] [int] NOT NULL ,
	[OrderDate] [datetime] NOT NULL ,
	[Note] [varchar] (20) COLLATE SQL_Latin1_General_CP1_CI_AS NULL ,
	[Code] [int] NULL ,
	[Amount] [numeric](10, 2) NOT NULL ,
	[Status] [tinyint] NOT NULL ,
	[LegacyFlag] [char] (1) COLLATE SQL_Latin1_General_CP1_CI_AS NULL 
) ON [PRIMARY]
GO

ALTER TABLE [dbo].[Orders] WITH NOCHECK ADD CONSTRAINT [PK_Orders] PRIMARY KEY CLUSTERED ( [Id] ) ON [PRIMARY]
GO

ALTER TABLE [dbo].[Orders] ADD CONSTRAINT [DF_Orders_Status] DEFAULT (0) FOR [Status]
GO

ALTER TABLE [dbo].[Orders] ADD CONSTRAINT [CK_Orders_Status] CHECK ([Status] between 0 and 5)
GO

CREATE INDEX [IX_Orders_CustomerId] ON [dbo].[Orders]([CustomerId], [OrderDate] DESC) ON [PRIMARY]
GO

GRANT SELECT ON [dbo].[Orders] TO [public]
GO

SET IDENTITY_INSERT [dbo].[Orders] ON
GO

INSERT INTO [dbo].[Orders] ([Id], [CustomerId], [OrderDate], [Note], [Code], [Amount], [Status], [LegacyFlag]) VALUES (1, 40, '2004-02-08 09:13:00.000', 'no bell', 6459, 2670.51, 5, NULL)
INSERT INTO [dbo].[Orders] ([Id], [CustomerId], [OrderDate], [Note], [Code], [Amount], [Status], [LegacyFlag]) VALUES (2, 1, '2004-03-15 10:26:00.000', 'weekend only', 5673, 650.18, 4, NULL)
INSERT INTO [dbo].[Orders] ([Id], [CustomerId], [OrderDate], [Note], [Code], [Amount], [Status], [LegacyFlag]) VALUES (3, 17, '2004-04-22 11:39:00.000', 'urgent', 465, 4935.98, 5, NULL)
INSERT INTO [dbo].[Orders] ([Id], [CustomerId], [OrderDate], [Note], [Code], [Amount], [Status], [LegacyFlag]) VALUES (4, 21, '2004-05-01 12:52:00.000', 'fragile', 7774, 248.38, 2, NULL)
INSERT INTO [dbo].[Orders] ([Id], [CustomerId], [OrderDate], [Note], [Code], [Amount], [Status], [LegacyFlag]) VALUES (5, 32, '2004-06-08 13:05:00.000', 'call first', 5000, 3270.70, 3, NULL)
INSERT INTO [dbo].[Orders] ([Id], [CustomerId], [OrderDate], [Note], [Code], [Amount], [Status], [LegacyFlag]) VALUES (6, 34, '2004-07-15 14:18:00.000', NULL, 8100, 1803.56, 5, NULL)
INSERT INTO [dbo].[Orders] ([Id], [CustomerId], [OrderDate], [Note], [Code], [Amount], [Status], [LegacyFlag]) VALUES (7, 27, '2004-08-22 15:31:00.000', 'call first', 8276, 3098.67, 2, NULL)
INSERT INTO [dbo].[Orders] ([Id], [CustomerId], [OrderDate], [Note], [Code], [Amount], [Status], [LegacyFlag]) VALUES (8, 12, '2004-09-01 16:44:00.000', 'call first', 3197, 888.58, 4, NULL)
INSERT INTO [dbo].[Orders] ([Id], [CustomerId], [OrderDate], [Note], [Code], [Amount], [Status], [LegacyFlag]) VALUES (9, 27, '2004-10-08 17:57:00.000', 'no bell', 5733, 1621.64, 2, NULL)
INSERT INTO [dbo].[Orders] ([Id], [CustomerId], [OrderDate], [Note], [Code], [Amount], [Status], [LegacyFlag]) VALUES (10, 30, '2004-11-15 08:10:00.000', 'gift wrap', 7610, 1736.97, 4, NULL)
INSERT INTO [dbo].[Orders] ([Id], [CustomerId], [OrderDate], [Note], [Code], [Amount], [Status], [LegacyFlag]) VALUES (11, 4, '2004-12-22 09:23:00.000', 'call first', 6816, 3887.16, 3, NULL)
INSERT INTO [dbo].[Orders] ([Id], [CustomerId], [OrderDate], [Note], [Code], [Amount], [Status], [LegacyFlag]) VALUES (12, 4, '2004-01-01 10:36:00.000', 'weekend only', 7505, 2045.19, 2, NULL)
INSERT INTO [dbo].[Orders] ([Id], [CustomerId], [OrderDate], [Note], [Code], [Amount], [Status], [LegacyFlag]) VALUES (13, 10, '2004-02-08 11:49:00.000', 'gift wrap', 4327, 2182.82, 0, NULL)
INSERT INTO [dbo].[Orders] ([Id], [CustomerId], [OrderDate], [Note], [Code], [Amount], [Status], [LegacyFlag]) VALUES (14, 6, '2004-03-15 12:02:00.000', NULL, 138, 1647.75, 1, NULL)
INSERT INTO [dbo].[Orders] ([Id], [CustomerId], [OrderDate], [Note], [Code], [Amount], [Status], [LegacyFlag]) VALUES (15, 19, '2004-04-22 13:15:00.000', 'weekend only', 2396, 3611.02, 3, NULL)
INSERT INTO [dbo].[Orders] ([Id], [CustomerId], [OrderDate], [Note], [Code], [Amount], [Status], [LegacyFlag]) VALUES (16, 29, '2004-05-01 14:28:00.000', 'call first', 9216, 4843.57, 2, NULL)
INSERT INTO [dbo].[Orders] ([Id], [CustomerId], [OrderDate], [Note], [Code], [Amount], [Status], [LegacyFlag]) VALUES (17, 1, '2004-06-08 15:41:00.000', 'call first', 9729, 3128.23, 3, NULL)
INSERT INTO [dbo].[Orders] ([Id], [CustomerId], [OrderDate], [Note], [Code], [Amount], [Status], [LegacyFlag]) VALUES (18, 22, '2004-07-15 16:54:00.000', 'weekend only', 7437, 3451.61, 1, NULL)
INSERT INTO [dbo].[Orders] ([Id], [CustomerId], [OrderDate], [Note], [Code], [Amount], [Status], [LegacyFlag]) VALUES (19, 4, '2004-08-22 17:07:00.000', 'gift wrap', 5983, 2564.72, 2, NULL)
INSERT INTO [dbo].[Orders] ([Id], [CustomerId], [OrderDate], [Note], [Code], [Amount], [Status], [LegacyFlag]) VALUES (20, 26, '2004-09-01 08:20:00.000', 'weekend only', 5974, 1217.69, 5, NULL)
INSERT INTO [dbo].[Orders] ([Id], [CustomerId], [OrderDate], [Note], [Code], [Amount], [Status], [LegacyFlag]) VALUES (21, 31, '2004-10-08 09:33:00.000', 'call first', 9633, 1377.04, 1, NULL)
INSERT INTO [dbo].[Orders] ([Id], [CustomerId], [OrderDate], [Note], [Code], [Amount], [Status], [LegacyFlag]) VALUES (22, 31, '2004-11-15 10:46:00.000', 'call first', 599, 1115.37, 5, NULL)
INSERT INTO [dbo].[Orders] ([Id], [CustomerId], [OrderDate], [Note], [Code], [Amount], [Status], [LegacyFlag]) VALUES (23, 14, '2004-12-22 11:59:00.000', 'back door', 1267, 860.79, 4, NULL)
INSERT INTO [dbo].[Orders] ([Id], [CustomerId], [OrderDate], [Note], [Code], [Amount], [Status], [LegacyFlag]) VALUES (24, 27, '2004-01-01 12:12:00.000', 'fragile', 347, 4868.74, 0, NULL)
INSERT INTO [dbo].[Orders] ([Id], [CustomerId], [OrderDate], [Note], [Code], [Amount], [Status], [LegacyFlag]) VALUES (25, 22, '2004-02-08 13:25:00.000', 'weekend only', 4242, 4141.19, 1, NULL)
INSERT INTO [dbo].[Orders] ([Id], [CustomerId], [OrderDate], [Note], [Code], [Amount], [Status], [LegacyFlag]) VALUES (26, 32, '2004-03-15 14:38:00.000', NULL, 3490, 3139.56, 1, NULL)
INSERT INTO [dbo].[Orders] ([Id], [CustomerId], [OrderDate], [Note], [Code], [Amount], [Status], [LegacyFlag]) VALUES (27, 7, '2004-04-22 15:51:00.000', 'back door', 9922, 4181.96, 4, NULL)
INSERT INTO [dbo].[Orders] ([Id], [CustomerId], [OrderDate], [Note], [Code], [Amount], [Status], [LegacyFlag]) VALUES (28, 33, '2004-05-01 16:04:00.000', 'fragile', 9342, 3058.11, 3, NULL)
INSERT INTO [dbo].[Orders] ([Id], [CustomerId], [OrderDate], [Note], [Code], [Amount], [Status], [LegacyFlag]) VALUES (29, 18, '2004-06-08 17:17:00.000', 'no bell', 6416, 152.19, 4, NULL)
INSERT INTO [dbo].[Orders] ([Id], [CustomerId], [OrderDate], [Note], [Code], [Amount], [Status], [LegacyFlag]) VALUES (30, 19, '2004-07-15 08:30:00.000', NULL, 9163, 1514.23, 4, NULL)
INSERT INTO [dbo].[Orders] ([Id], [CustomerId], [OrderDate], [Note], [Code], [Amount], [Status], [LegacyFlag]) VALUES (31, 37, '2004-08-22 09:43:00.000', 'call first', 3393, 1048.08, 3, NULL)
INSERT INTO [dbo].[Orders] ([Id], [CustomerId], [OrderDate], [Note], [Code], [Amount], [Status], [LegacyFlag]) VALUES (32, 5, '2004-09-01 10:56:00.000', 'urgent', 4910, 709.90, 1, NULL)
INSERT INTO [dbo].[Orders] ([Id], [CustomerId], [OrderDate], [Note], [Code], [Amount], [Status], [LegacyFlag]) VALUES (33, 24, '2004-10-08 11:09:00.000', 'call first', 5732, 2871.21, 2, NULL)
INSERT INTO [dbo].[Orders] ([Id], [CustomerId], [OrderDate], [Note], [Code], [Amount], [Status], [LegacyFlag]) VALUES (34, 21, '2004-11-15 12:22:00.000', 'no bell', 8168, 1348.22, 3, NULL)
INSERT INTO [dbo].[Orders] ([Id], [CustomerId], [OrderDate], [Note], [Code], [Amount], [Status], [LegacyFlag]) VALUES (35, 26, '2004-12-22 13:35:00.000', 'back door', 1798, 3188.38, 1, NULL)
INSERT INTO [dbo].[Orders] ([Id], [CustomerId], [OrderDate], [Note], [Code], [Amount], [Status], [LegacyFlag]) VALUES (36, 34, '2004-01-01 14:48:00.000', 'call first', 9902, 2400.44, 3, NULL)
INSERT INTO [dbo].[Orders] ([Id], [CustomerId], [OrderDate], [Note], [Code], [Amount], [Status], [LegacyFlag]) VALUES (37, 9, '2004-02-08 15:01:00.000', NULL, 2133, 1060.93, 1, NULL)
INSERT INTO [dbo].[Orders] ([Id], [CustomerId], [OrderDate], [Note], [Code], [Amount], [Status], [LegacyFlag]) VALUES (38, 29, '2004-03-15 16:14:00.000', NULL, 2963, 4379.66, 3, NULL)
INSERT INTO [dbo].[Orders] ([Id], [CustomerId], [OrderDate], [Note], [Code], [Amount], [Status], [LegacyFlag]) VALUES (39, 20, '2004-04-22 17:27:00.000', 'weekend only', 6660, 799.71, 1, NULL)
INSERT INTO [dbo].[Orders] ([Id], [CustomerId], [OrderDate], [Note], [Code], [Amount], [Status], [LegacyFlag]) VALUES (40, 23, '2004-05-01 08:40:00.000', 'urgent', 9186, 17.73, 0, NULL)
INSERT INTO [dbo].[Orders] ([Id], [CustomerId], [OrderDate], [Note], [Code], [Amount], [Status], [LegacyFlag]) VALUES (41, 21, '2004-06-08 09:53:00.000', 'urgent', 9447, 2789.04, 0, NULL)
INSERT INTO [dbo].[Orders] ([Id], [CustomerId], [OrderDate], [Note], [Code], [Amount], [Status], [LegacyFlag]) VALUES (42, 20, '2004-07-15 10:06:00.000', 'gift wrap', 1898, 253.89, 4, NULL)
INSERT INTO [dbo].[Orders] ([Id], [CustomerId], [OrderDate], [Note], [Code], [Amount], [Status], [LegacyFlag]) VALUES (43, 32, '2004-08-22 11:19:00.000', 'call first', 4175, 195.39, 5, NULL)
INSERT INTO [dbo].[Orders] ([Id], [CustomerId], [OrderDate], [Note], [Code], [Amount], [Status], [LegacyFlag]) VALUES (44, 4, '2004-09-01 12:32:00.000', 'fragile', 3398, 384.65, 4, NULL)
INSERT INTO [dbo].[Orders] ([Id], [CustomerId], [OrderDate], [Note], [Code], [Amount], [Status], [LegacyFlag]) VALUES (45, 40, '2004-10-08 13:45:00.000', 'fragile', 237, 4873.23, 5, NULL)
INSERT INTO [dbo].[Orders] ([Id], [CustomerId], [OrderDate], [Note], [Code], [Amount], [Status], [LegacyFlag]) VALUES (46, 9, '2004-11-15 14:58:00.000', 'no bell', 7047, 1855.31, 1, NULL)
INSERT INTO [dbo].[Orders] ([Id], [CustomerId], [OrderDate], [Note], [Code], [Amount], [Status], [LegacyFlag]) VALUES (47, 32, '2004-12-22 15:11:00.000', 'weekend only', 490, 455.22, 1, NULL)
INSERT INTO [dbo].[Orders] ([Id], [CustomerId], [OrderDate], [Note], [Code], [Amount], [Status], [LegacyFlag]) VALUES (48, 22, '2004-01-01 16:24:00.000', 'gift wrap', 7135, 604.05, 5, NULL)
INSERT INTO [dbo].[Orders] ([Id], [CustomerId], [OrderDate], [Note], [Code], [Amount], [Status], [LegacyFlag]) VALUES (49, 28, '2004-02-08 17:37:00.000', 'weekend only', 7380, 2929.72, 2, NULL)
INSERT INTO [dbo].[Orders] ([Id], [CustomerId], [OrderDate], [Note], [Code], [Amount], [Status], [LegacyFlag]) VALUES (50, 31, '2004-03-15 08:50:00.000', 'back door', 9055, 4615.29, 2, NULL)
INSERT INTO [dbo].[Orders] ([Id], [CustomerId], [OrderDate], [Note], [Code], [Amount], [Status], [LegacyFlag]) VALUES (51, 26, '2004-04-22 09:03:00.000', 'weekend only', 3661, 1750.01, 5, NULL)
INSERT INTO [dbo].[Orders] ([Id], [CustomerId], [OrderDate], [Note], [Code], [Amount], [Status], [LegacyFlag]) VALUES (52, 7, '2004-05-01 10:16:00.000', 'back door', 3106, 3129.54, 5, NULL)
INSERT INTO [dbo].[Orders] ([Id], [CustomerId], [OrderDate], [Note], [Code], [Amount], [Status], [LegacyFlag]) VALUES (53, 28, '2004-06-08 11:29:00.000', 'urgent', 9863, 670.87, 3, NULL)
INSERT INTO [dbo].[Orders] ([Id], [CustomerId], [OrderDate], [Note], [Code], [Amount], [Status], [LegacyFlag]) VALUES (54, 34, '2004-07-15 12:42:00.000', 'fragile', 647, 1125.11, 1, NULL)
INSERT INTO [dbo].[Orders] ([Id], [CustomerId], [OrderDate], [Note], [Code], [Amount], [Status], [LegacyFlag]) VALUES (55, 17, '2004-08-22 13:55:00.000', NULL, 3531, 4123.81, 0, NULL)
INSERT INTO [dbo].[Orders] ([Id], [CustomerId], [OrderDate], [Note], [Code], [Amount], [Status], [LegacyFlag]) VALUES (56, 30, '2004-09-01 14:08:00.000', 'gift wrap', 9825, 2010.17, 4, NULL)
INSERT INTO [dbo].[Orders] ([Id], [CustomerId], [OrderDate], [Note], [Code], [Amount], [Status], [LegacyFlag]) VALUES (57, 13, '2004-10-08 15:21:00.000', NULL, 2424, 719.72, 3, NULL)
INSERT INTO [dbo].[Orders] ([Id], [CustomerId], [OrderDate], [Note], [Code], [Amount], [Status], [LegacyFlag]) VALUES (58, 27, '2004-11-15 16:34:00.000', 'gift wrap', 7317, 3332.14, 5, NULL)
INSERT INTO [dbo].[Orders] ([Id], [CustomerId], [OrderDate], [Note], [Code], [Amount], [Status], [LegacyFlag]) VALUES (59, 35, '2004-12-22 17:47:00.000', 'fragile', 5306, 1635.23, 5, NULL)
INSERT INTO [dbo].[Orders] ([Id], [CustomerId], [OrderDate], [Note], [Code], [Amount], [Status], [LegacyFlag]) VALUES (60, 36, '2004-01-01 08:00:00.000', 'no bell', 4392, 2387.32, 2, NULL)
INSERT INTO [dbo].[Orders] ([Id], [CustomerId], [OrderDate], [Note], [Code], [Amount], [Status], [LegacyFlag]) VALUES (61, 25, '2004-02-08 09:13:00.000', 'urgent', 3648, 2703.35, 3, NULL)
INSERT INTO [dbo].[Orders] ([Id], [CustomerId], [OrderDate], [Note], [Code], [Amount], [Status], [LegacyFlag]) VALUES (62, 27, '2004-03-15 10:26:00.000', 'gift wrap', 3477, 4689.69, 1, NULL)
INSERT INTO [dbo].[Orders] ([Id], [CustomerId], [OrderDate], [Note], [Code], [Amount], [Status], [LegacyFlag]) VALUES (63, 4, '2004-04-22 11:39:00.000', 'fragile', 2651, 3777.68, 0, NULL)
INSERT INTO [dbo].[Orders] ([Id], [CustomerId], [OrderDate], [Note], [Code], [Amount], [Status], [LegacyFlag]) VALUES (64, 18, '2004-05-01 12:52:00.000', 'call first', 8916, 4536.65, 5, NULL)
INSERT INTO [dbo].[Orders] ([Id], [CustomerId], [OrderDate], [Note], [Code], [Amount], [Status], [LegacyFlag]) VALUES (65, 36, '2004-06-08 13:05:00.000', 'back door', 5873, 908.02, 2, NULL)
INSERT INTO [dbo].[Orders] ([Id], [CustomerId], [OrderDate], [Note], [Code], [Amount], [Status], [LegacyFlag]) VALUES (66, 29, '2004-07-15 14:18:00.000', 'no bell', 3310, 4695.81, 4, NULL)
INSERT INTO [dbo].[Orders] ([Id], [CustomerId], [OrderDate], [Note], [Code], [Amount], [Status], [LegacyFlag]) VALUES (67, 22, '2004-08-22 15:31:00.000', NULL, 7102, 2680.67, 1, NULL)
INSERT INTO [dbo].[Orders] ([Id], [CustomerId], [OrderDate], [Note], [Code], [Amount], [Status], [LegacyFlag]) VALUES (68, 20, '2004-09-01 16:44:00.000', 'weekend only', 4014, 4669.62, 1, NULL)
INSERT INTO [dbo].[Orders] ([Id], [CustomerId], [OrderDate], [Note], [Code], [Amount], [Status], [LegacyFlag]) VALUES (69, 14, '2004-10-08 17:57:00.000', 'urgent', 6129, 3460.09, 3, NULL)
INSERT INTO [dbo].[Orders] ([Id], [CustomerId], [OrderDate], [Note], [Code], [Amount], [Status], [LegacyFlag]) VALUES (70, 32, '2004-11-15 08:10:00.000', 'no bell', 2768, 1522.38, 3, NULL)
INSERT INTO [dbo].[Orders] ([Id], [CustomerId], [OrderDate], [Note], [Code], [Amount], [Status], [LegacyFlag]) VALUES (71, 2, '2004-12-22 09:23:00.000', 'urgent', 6454, 512.79, 0, NULL)
INSERT INTO [dbo].[Orders] ([Id], [CustomerId], [OrderDate], [Note], [Code], [Amount], [Status], [LegacyFlag]) VALUES (72, 28, '2004-01-01 10:36:00.000', 'call first', 7081, 2349.10, 1, NULL)
INSERT INTO [dbo].[Orders] ([Id], [CustomerId], [OrderDate], [Note], [Code], [Amount], [Status], [LegacyFlag]) VALUES (73, 40, '2004-02-08 11:49:00.000', 'no bell', 5629, 1823.68, 2, NULL)
INSERT INTO [dbo].[Orders] ([Id], [CustomerId], [OrderDate], [Note], [Code], [Amount], [Status], [LegacyFlag]) VALUES (74, 23, '2004-03-15 12:02:00.000', 'weekend only', 7546, 1899.43, 2, NULL)
INSERT INTO [dbo].[Orders] ([Id], [CustomerId], [OrderDate], [Note], [Code], [Amount], [Status], [LegacyFlag]) VALUES (75, 12, '2004-04-22 13:15:00.000', 'call first', 1432, 139.38, 2, NULL)
INSERT INTO [dbo].[Orders] ([Id], [CustomerId], [OrderDate], [Note], [Code], [Amount], [Status], [LegacyFlag]) VALUES (76, 19, '2004-05-01 14:28:00.000', 'weekend only', 3184, 839.07, 0, NULL)
INSERT INTO [dbo].[Orders] ([Id], [CustomerId], [OrderDate], [Note], [Code], [Amount], [Status], [LegacyFlag]) VALUES (77, 39, '2004-06-08 15:41:00.000', 'back door', 4836, 3098.58, 5, NULL)
INSERT INTO [dbo].[Orders] ([Id], [CustomerId], [OrderDate], [Note], [Code], [Amount], [Status], [LegacyFlag]) VALUES (78, 28, '2004-07-15 16:54:00.000', 'fragile', 8413, 3178.54, 5, NULL)
INSERT INTO [dbo].[Orders] ([Id], [CustomerId], [OrderDate], [Note], [Code], [Amount], [Status], [LegacyFlag]) VALUES (79, 21, '2004-08-22 17:07:00.000', 'no bell', 8716, 2472.35, 0, NULL)
INSERT INTO [dbo].[Orders] ([Id], [CustomerId], [OrderDate], [Note], [Code], [Amount], [Status], [LegacyFlag]) VALUES (80, 18, '2004-09-01 08:20:00.000', 'no bell', 4327, 1607.05, 4, NULL)
GO

SET IDENTITY_INSERT [dbo].[Orders] OFF
GO

CREATE TABLE [dbo].[OrderLines] (
	[Id] [int] IDENTITY (1, 1) NOT NULL ,
	[OrderId] [int] NOT NULL ,
	[ProductId] [int] NOT NULL ,
	[Qty] [int] NOT NULL ,
	[UnitPrice] [money] NOT NULL ,
	[LineTotal] AS ([Qty] * [UnitPrice]) 
) ON [PRIMARY]
GO

ALTER TABLE [dbo].[OrderLines] WITH NOCHECK ADD CONSTRAINT [PK_OrderLines] PRIMARY KEY CLUSTERED ( [Id] ) ON [PRIMARY]
GO

ALTER TABLE [dbo].[OrderLines] ADD CONSTRAINT [CK_OrderLines_Qty] CHECK ([Qty] > 0)
GO

CREATE INDEX [IX_OrderLines_OrderId] ON [dbo].[OrderLines]([OrderId]) ON [PRIMARY]
GO

SET QUOTED_IDENTIFIER ON
GO
SET ANSI_NULLS ON
GO

CREATE TRIGGER trOrderLinesQty ON dbo.OrderLines
FOR INSERT, UPDATE
AS
IF EXISTS (SELECT * FROM inserted WHERE Qty > 1000)
    RAISERROR ('Quantity too large', 16, 1)
GO

SET QUOTED_IDENTIFIER OFF
GO
SET ANSI_NULLS ON
GO

SET IDENTITY_INSERT [dbo].[OrderLines] ON
GO

INSERT INTO [dbo].[OrderLines] ([Id], [OrderId], [ProductId], [Qty], [UnitPrice]) VALUES (1, 1, 140, 11, 782.7900)
INSERT INTO [dbo].[OrderLines] ([Id], [OrderId], [ProductId], [Qty], [UnitPrice]) VALUES (2, 1, 150, 9, 375.4100)
INSERT INTO [dbo].[OrderLines] ([Id], [OrderId], [ProductId], [Qty], [UnitPrice]) VALUES (3, 1, 150, 10, 376.2900)
INSERT INTO [dbo].[OrderLines] ([Id], [OrderId], [ProductId], [Qty], [UnitPrice]) VALUES (4, 1, 180, 9, 343.0700)
INSERT INTO [dbo].[OrderLines] ([Id], [OrderId], [ProductId], [Qty], [UnitPrice]) VALUES (5, 2, 100, 2, 105.5700)
INSERT INTO [dbo].[OrderLines] ([Id], [OrderId], [ProductId], [Qty], [UnitPrice]) VALUES (6, 2, 250, 3, 187.2000)
INSERT INTO [dbo].[OrderLines] ([Id], [OrderId], [ProductId], [Qty], [UnitPrice]) VALUES (7, 2, 260, 6, 79.0500)
INSERT INTO [dbo].[OrderLines] ([Id], [OrderId], [ProductId], [Qty], [UnitPrice]) VALUES (8, 3, 140, 6, 573.7300)
INSERT INTO [dbo].[OrderLines] ([Id], [OrderId], [ProductId], [Qty], [UnitPrice]) VALUES (9, 3, 130, 10, 199.9500)
INSERT INTO [dbo].[OrderLines] ([Id], [OrderId], [ProductId], [Qty], [UnitPrice]) VALUES (10, 3, 240, 8, 550.8000)
INSERT INTO [dbo].[OrderLines] ([Id], [OrderId], [ProductId], [Qty], [UnitPrice]) VALUES (11, 4, 310, 6, 518.8000)
INSERT INTO [dbo].[OrderLines] ([Id], [OrderId], [ProductId], [Qty], [UnitPrice]) VALUES (12, 4, 100, 3, 443.1500)
INSERT INTO [dbo].[OrderLines] ([Id], [OrderId], [ProductId], [Qty], [UnitPrice]) VALUES (13, 4, 270, 6, 539.5200)
INSERT INTO [dbo].[OrderLines] ([Id], [OrderId], [ProductId], [Qty], [UnitPrice]) VALUES (14, 5, 310, 7, 156.3100)
INSERT INTO [dbo].[OrderLines] ([Id], [OrderId], [ProductId], [Qty], [UnitPrice]) VALUES (15, 6, 190, 8, 14.6200)
INSERT INTO [dbo].[OrderLines] ([Id], [OrderId], [ProductId], [Qty], [UnitPrice]) VALUES (16, 6, 260, 10, 571.8800)
INSERT INTO [dbo].[OrderLines] ([Id], [OrderId], [ProductId], [Qty], [UnitPrice]) VALUES (17, 7, 220, 4, 672.8400)
INSERT INTO [dbo].[OrderLines] ([Id], [OrderId], [ProductId], [Qty], [UnitPrice]) VALUES (18, 7, 160, 8, 221.5300)
INSERT INTO [dbo].[OrderLines] ([Id], [OrderId], [ProductId], [Qty], [UnitPrice]) VALUES (19, 8, 340, 7, 620.3700)
INSERT INTO [dbo].[OrderLines] ([Id], [OrderId], [ProductId], [Qty], [UnitPrice]) VALUES (20, 9, 290, 7, 43.8000)
INSERT INTO [dbo].[OrderLines] ([Id], [OrderId], [ProductId], [Qty], [UnitPrice]) VALUES (21, 9, 250, 7, 187.6400)
INSERT INTO [dbo].[OrderLines] ([Id], [OrderId], [ProductId], [Qty], [UnitPrice]) VALUES (22, 9, 290, 5, 75.4600)
INSERT INTO [dbo].[OrderLines] ([Id], [OrderId], [ProductId], [Qty], [UnitPrice]) VALUES (23, 9, 280, 3, 32.4200)
INSERT INTO [dbo].[OrderLines] ([Id], [OrderId], [ProductId], [Qty], [UnitPrice]) VALUES (24, 10, 270, 7, 154.5200)
INSERT INTO [dbo].[OrderLines] ([Id], [OrderId], [ProductId], [Qty], [UnitPrice]) VALUES (25, 10, 310, 6, 113.4500)
INSERT INTO [dbo].[OrderLines] ([Id], [OrderId], [ProductId], [Qty], [UnitPrice]) VALUES (26, 11, 260, 5, 290.3700)
INSERT INTO [dbo].[OrderLines] ([Id], [OrderId], [ProductId], [Qty], [UnitPrice]) VALUES (27, 11, 230, 4, 713.2400)
INSERT INTO [dbo].[OrderLines] ([Id], [OrderId], [ProductId], [Qty], [UnitPrice]) VALUES (28, 12, 300, 4, 834.9300)
INSERT INTO [dbo].[OrderLines] ([Id], [OrderId], [ProductId], [Qty], [UnitPrice]) VALUES (29, 12, 110, 8, 650.7800)
INSERT INTO [dbo].[OrderLines] ([Id], [OrderId], [ProductId], [Qty], [UnitPrice]) VALUES (30, 12, 150, 11, 582.0100)
INSERT INTO [dbo].[OrderLines] ([Id], [OrderId], [ProductId], [Qty], [UnitPrice]) VALUES (31, 12, 100, 4, 206.8900)
INSERT INTO [dbo].[OrderLines] ([Id], [OrderId], [ProductId], [Qty], [UnitPrice]) VALUES (32, 13, 210, 4, 97.0100)
INSERT INTO [dbo].[OrderLines] ([Id], [OrderId], [ProductId], [Qty], [UnitPrice]) VALUES (33, 13, 180, 9, 118.0800)
INSERT INTO [dbo].[OrderLines] ([Id], [OrderId], [ProductId], [Qty], [UnitPrice]) VALUES (34, 14, 310, 1, 251.0400)
INSERT INTO [dbo].[OrderLines] ([Id], [OrderId], [ProductId], [Qty], [UnitPrice]) VALUES (35, 14, 110, 2, 134.7800)
INSERT INTO [dbo].[OrderLines] ([Id], [OrderId], [ProductId], [Qty], [UnitPrice]) VALUES (36, 14, 130, 11, 191.4400)
INSERT INTO [dbo].[OrderLines] ([Id], [OrderId], [ProductId], [Qty], [UnitPrice]) VALUES (37, 14, 250, 9, 215.9800)
INSERT INTO [dbo].[OrderLines] ([Id], [OrderId], [ProductId], [Qty], [UnitPrice]) VALUES (38, 15, 240, 12, 433.3300)
INSERT INTO [dbo].[OrderLines] ([Id], [OrderId], [ProductId], [Qty], [UnitPrice]) VALUES (39, 16, 210, 8, 274.9100)
INSERT INTO [dbo].[OrderLines] ([Id], [OrderId], [ProductId], [Qty], [UnitPrice]) VALUES (40, 16, 310, 3, 20.6300)
INSERT INTO [dbo].[OrderLines] ([Id], [OrderId], [ProductId], [Qty], [UnitPrice]) VALUES (41, 16, 150, 11, 480.3200)
INSERT INTO [dbo].[OrderLines] ([Id], [OrderId], [ProductId], [Qty], [UnitPrice]) VALUES (42, 17, 110, 10, 655.8900)
INSERT INTO [dbo].[OrderLines] ([Id], [OrderId], [ProductId], [Qty], [UnitPrice]) VALUES (43, 17, 230, 2, 880.8600)
INSERT INTO [dbo].[OrderLines] ([Id], [OrderId], [ProductId], [Qty], [UnitPrice]) VALUES (44, 17, 290, 4, 410.5800)
INSERT INTO [dbo].[OrderLines] ([Id], [OrderId], [ProductId], [Qty], [UnitPrice]) VALUES (45, 18, 170, 9, 120.2600)
INSERT INTO [dbo].[OrderLines] ([Id], [OrderId], [ProductId], [Qty], [UnitPrice]) VALUES (46, 18, 320, 10, 380.5100)
INSERT INTO [dbo].[OrderLines] ([Id], [OrderId], [ProductId], [Qty], [UnitPrice]) VALUES (47, 18, 260, 7, 413.0900)
INSERT INTO [dbo].[OrderLines] ([Id], [OrderId], [ProductId], [Qty], [UnitPrice]) VALUES (48, 19, 330, 5, 110.9500)
INSERT INTO [dbo].[OrderLines] ([Id], [OrderId], [ProductId], [Qty], [UnitPrice]) VALUES (49, 20, 320, 2, 882.2900)
INSERT INTO [dbo].[OrderLines] ([Id], [OrderId], [ProductId], [Qty], [UnitPrice]) VALUES (50, 20, 170, 12, 814.5800)
INSERT INTO [dbo].[OrderLines] ([Id], [OrderId], [ProductId], [Qty], [UnitPrice]) VALUES (51, 20, 140, 4, 67.0100)
INSERT INTO [dbo].[OrderLines] ([Id], [OrderId], [ProductId], [Qty], [UnitPrice]) VALUES (52, 21, 250, 10, 882.0200)
INSERT INTO [dbo].[OrderLines] ([Id], [OrderId], [ProductId], [Qty], [UnitPrice]) VALUES (53, 21, 120, 3, 730.8800)
INSERT INTO [dbo].[OrderLines] ([Id], [OrderId], [ProductId], [Qty], [UnitPrice]) VALUES (54, 21, 220, 3, 348.0900)
INSERT INTO [dbo].[OrderLines] ([Id], [OrderId], [ProductId], [Qty], [UnitPrice]) VALUES (55, 22, 180, 5, 100.5700)
INSERT INTO [dbo].[OrderLines] ([Id], [OrderId], [ProductId], [Qty], [UnitPrice]) VALUES (56, 22, 210, 10, 399.3500)
INSERT INTO [dbo].[OrderLines] ([Id], [OrderId], [ProductId], [Qty], [UnitPrice]) VALUES (57, 23, 250, 4, 148.6800)
INSERT INTO [dbo].[OrderLines] ([Id], [OrderId], [ProductId], [Qty], [UnitPrice]) VALUES (58, 23, 230, 5, 767.6800)
INSERT INTO [dbo].[OrderLines] ([Id], [OrderId], [ProductId], [Qty], [UnitPrice]) VALUES (59, 24, 320, 1, 263.3000)
INSERT INTO [dbo].[OrderLines] ([Id], [OrderId], [ProductId], [Qty], [UnitPrice]) VALUES (60, 24, 240, 4, 77.0900)
INSERT INTO [dbo].[OrderLines] ([Id], [OrderId], [ProductId], [Qty], [UnitPrice]) VALUES (61, 25, 270, 2, 370.3400)
INSERT INTO [dbo].[OrderLines] ([Id], [OrderId], [ProductId], [Qty], [UnitPrice]) VALUES (62, 25, 180, 4, 396.6800)
INSERT INTO [dbo].[OrderLines] ([Id], [OrderId], [ProductId], [Qty], [UnitPrice]) VALUES (63, 25, 140, 11, 814.3400)
INSERT INTO [dbo].[OrderLines] ([Id], [OrderId], [ProductId], [Qty], [UnitPrice]) VALUES (64, 26, 100, 5, 656.4400)
INSERT INTO [dbo].[OrderLines] ([Id], [OrderId], [ProductId], [Qty], [UnitPrice]) VALUES (65, 26, 230, 10, 743.6900)
INSERT INTO [dbo].[OrderLines] ([Id], [OrderId], [ProductId], [Qty], [UnitPrice]) VALUES (66, 26, 120, 12, 750.1600)
INSERT INTO [dbo].[OrderLines] ([Id], [OrderId], [ProductId], [Qty], [UnitPrice]) VALUES (67, 26, 270, 11, 878.6900)
INSERT INTO [dbo].[OrderLines] ([Id], [OrderId], [ProductId], [Qty], [UnitPrice]) VALUES (68, 27, 100, 9, 345.6500)
INSERT INTO [dbo].[OrderLines] ([Id], [OrderId], [ProductId], [Qty], [UnitPrice]) VALUES (69, 28, 150, 3, 108.4200)
INSERT INTO [dbo].[OrderLines] ([Id], [OrderId], [ProductId], [Qty], [UnitPrice]) VALUES (70, 28, 100, 10, 52.5400)
INSERT INTO [dbo].[OrderLines] ([Id], [OrderId], [ProductId], [Qty], [UnitPrice]) VALUES (71, 28, 230, 1, 276.9400)
INSERT INTO [dbo].[OrderLines] ([Id], [OrderId], [ProductId], [Qty], [UnitPrice]) VALUES (72, 29, 100, 1, 549.9500)
INSERT INTO [dbo].[OrderLines] ([Id], [OrderId], [ProductId], [Qty], [UnitPrice]) VALUES (73, 29, 280, 11, 477.0100)
INSERT INTO [dbo].[OrderLines] ([Id], [OrderId], [ProductId], [Qty], [UnitPrice]) VALUES (74, 29, 180, 4, 382.9800)
INSERT INTO [dbo].[OrderLines] ([Id], [OrderId], [ProductId], [Qty], [UnitPrice]) VALUES (75, 29, 150, 3, 663.2800)
INSERT INTO [dbo].[OrderLines] ([Id], [OrderId], [ProductId], [Qty], [UnitPrice]) VALUES (76, 30, 190, 11, 637.9300)
INSERT INTO [dbo].[OrderLines] ([Id], [OrderId], [ProductId], [Qty], [UnitPrice]) VALUES (77, 30, 100, 1, 453.2600)
INSERT INTO [dbo].[OrderLines] ([Id], [OrderId], [ProductId], [Qty], [UnitPrice]) VALUES (78, 31, 330, 8, 110.9400)
INSERT INTO [dbo].[OrderLines] ([Id], [OrderId], [ProductId], [Qty], [UnitPrice]) VALUES (79, 31, 170, 9, 601.4700)
INSERT INTO [dbo].[OrderLines] ([Id], [OrderId], [ProductId], [Qty], [UnitPrice]) VALUES (80, 32, 280, 10, 578.6100)
INSERT INTO [dbo].[OrderLines] ([Id], [OrderId], [ProductId], [Qty], [UnitPrice]) VALUES (81, 32, 290, 2, 491.1000)
INSERT INTO [dbo].[OrderLines] ([Id], [OrderId], [ProductId], [Qty], [UnitPrice]) VALUES (82, 33, 270, 6, 267.6300)
INSERT INTO [dbo].[OrderLines] ([Id], [OrderId], [ProductId], [Qty], [UnitPrice]) VALUES (83, 33, 210, 10, 826.7500)
INSERT INTO [dbo].[OrderLines] ([Id], [OrderId], [ProductId], [Qty], [UnitPrice]) VALUES (84, 33, 230, 11, 535.7000)
INSERT INTO [dbo].[OrderLines] ([Id], [OrderId], [ProductId], [Qty], [UnitPrice]) VALUES (85, 33, 130, 4, 611.2100)
INSERT INTO [dbo].[OrderLines] ([Id], [OrderId], [ProductId], [Qty], [UnitPrice]) VALUES (86, 34, 310, 7, 59.9000)
INSERT INTO [dbo].[OrderLines] ([Id], [OrderId], [ProductId], [Qty], [UnitPrice]) VALUES (87, 34, 290, 9, 262.4700)
INSERT INTO [dbo].[OrderLines] ([Id], [OrderId], [ProductId], [Qty], [UnitPrice]) VALUES (88, 35, 180, 1, 50.3600)
INSERT INTO [dbo].[OrderLines] ([Id], [OrderId], [ProductId], [Qty], [UnitPrice]) VALUES (89, 35, 150, 5, 412.7200)
INSERT INTO [dbo].[OrderLines] ([Id], [OrderId], [ProductId], [Qty], [UnitPrice]) VALUES (90, 35, 110, 1, 295.6800)
INSERT INTO [dbo].[OrderLines] ([Id], [OrderId], [ProductId], [Qty], [UnitPrice]) VALUES (91, 35, 260, 2, 361.2300)
INSERT INTO [dbo].[OrderLines] ([Id], [OrderId], [ProductId], [Qty], [UnitPrice]) VALUES (92, 36, 340, 12, 606.2700)
INSERT INTO [dbo].[OrderLines] ([Id], [OrderId], [ProductId], [Qty], [UnitPrice]) VALUES (93, 36, 330, 7, 792.8700)
INSERT INTO [dbo].[OrderLines] ([Id], [OrderId], [ProductId], [Qty], [UnitPrice]) VALUES (94, 36, 270, 10, 330.8300)
INSERT INTO [dbo].[OrderLines] ([Id], [OrderId], [ProductId], [Qty], [UnitPrice]) VALUES (95, 36, 310, 2, 515.9700)
INSERT INTO [dbo].[OrderLines] ([Id], [OrderId], [ProductId], [Qty], [UnitPrice]) VALUES (96, 37, 130, 10, 644.6200)
INSERT INTO [dbo].[OrderLines] ([Id], [OrderId], [ProductId], [Qty], [UnitPrice]) VALUES (97, 37, 140, 4, 85.7400)
INSERT INTO [dbo].[OrderLines] ([Id], [OrderId], [ProductId], [Qty], [UnitPrice]) VALUES (98, 37, 130, 6, 365.0900)
INSERT INTO [dbo].[OrderLines] ([Id], [OrderId], [ProductId], [Qty], [UnitPrice]) VALUES (99, 38, 160, 9, 283.9400)
INSERT INTO [dbo].[OrderLines] ([Id], [OrderId], [ProductId], [Qty], [UnitPrice]) VALUES (100, 38, 300, 1, 386.2300)
INSERT INTO [dbo].[OrderLines] ([Id], [OrderId], [ProductId], [Qty], [UnitPrice]) VALUES (101, 38, 310, 7, 334.1300)
INSERT INTO [dbo].[OrderLines] ([Id], [OrderId], [ProductId], [Qty], [UnitPrice]) VALUES (102, 39, 130, 4, 429.0800)
INSERT INTO [dbo].[OrderLines] ([Id], [OrderId], [ProductId], [Qty], [UnitPrice]) VALUES (103, 39, 260, 7, 132.2500)
INSERT INTO [dbo].[OrderLines] ([Id], [OrderId], [ProductId], [Qty], [UnitPrice]) VALUES (104, 39, 130, 12, 293.9900)
INSERT INTO [dbo].[OrderLines] ([Id], [OrderId], [ProductId], [Qty], [UnitPrice]) VALUES (105, 39, 320, 4, 618.1000)
INSERT INTO [dbo].[OrderLines] ([Id], [OrderId], [ProductId], [Qty], [UnitPrice]) VALUES (106, 40, 290, 2, 492.8900)
INSERT INTO [dbo].[OrderLines] ([Id], [OrderId], [ProductId], [Qty], [UnitPrice]) VALUES (107, 40, 250, 9, 489.6700)
INSERT INTO [dbo].[OrderLines] ([Id], [OrderId], [ProductId], [Qty], [UnitPrice]) VALUES (108, 40, 170, 7, 280.9300)
INSERT INTO [dbo].[OrderLines] ([Id], [OrderId], [ProductId], [Qty], [UnitPrice]) VALUES (109, 40, 300, 11, 788.9500)
INSERT INTO [dbo].[OrderLines] ([Id], [OrderId], [ProductId], [Qty], [UnitPrice]) VALUES (110, 41, 200, 4, 121.3700)
INSERT INTO [dbo].[OrderLines] ([Id], [OrderId], [ProductId], [Qty], [UnitPrice]) VALUES (111, 42, 290, 12, 365.6000)
INSERT INTO [dbo].[OrderLines] ([Id], [OrderId], [ProductId], [Qty], [UnitPrice]) VALUES (112, 42, 320, 12, 310.2800)
INSERT INTO [dbo].[OrderLines] ([Id], [OrderId], [ProductId], [Qty], [UnitPrice]) VALUES (113, 42, 310, 8, 797.9200)
INSERT INTO [dbo].[OrderLines] ([Id], [OrderId], [ProductId], [Qty], [UnitPrice]) VALUES (114, 43, 180, 3, 526.7000)
INSERT INTO [dbo].[OrderLines] ([Id], [OrderId], [ProductId], [Qty], [UnitPrice]) VALUES (115, 43, 320, 10, 432.4900)
INSERT INTO [dbo].[OrderLines] ([Id], [OrderId], [ProductId], [Qty], [UnitPrice]) VALUES (116, 44, 240, 12, 379.6700)
INSERT INTO [dbo].[OrderLines] ([Id], [OrderId], [ProductId], [Qty], [UnitPrice]) VALUES (117, 44, 310, 4, 483.4200)
INSERT INTO [dbo].[OrderLines] ([Id], [OrderId], [ProductId], [Qty], [UnitPrice]) VALUES (118, 44, 160, 10, 821.0600)
INSERT INTO [dbo].[OrderLines] ([Id], [OrderId], [ProductId], [Qty], [UnitPrice]) VALUES (119, 45, 180, 2, 80.7300)
INSERT INTO [dbo].[OrderLines] ([Id], [OrderId], [ProductId], [Qty], [UnitPrice]) VALUES (120, 45, 230, 7, 148.5100)
INSERT INTO [dbo].[OrderLines] ([Id], [OrderId], [ProductId], [Qty], [UnitPrice]) VALUES (121, 45, 160, 9, 825.5500)
INSERT INTO [dbo].[OrderLines] ([Id], [OrderId], [ProductId], [Qty], [UnitPrice]) VALUES (122, 45, 150, 3, 641.8400)
INSERT INTO [dbo].[OrderLines] ([Id], [OrderId], [ProductId], [Qty], [UnitPrice]) VALUES (123, 46, 220, 2, 483.4300)
INSERT INTO [dbo].[OrderLines] ([Id], [OrderId], [ProductId], [Qty], [UnitPrice]) VALUES (124, 47, 110, 12, 370.6900)
INSERT INTO [dbo].[OrderLines] ([Id], [OrderId], [ProductId], [Qty], [UnitPrice]) VALUES (125, 47, 150, 4, 52.7200)
INSERT INTO [dbo].[OrderLines] ([Id], [OrderId], [ProductId], [Qty], [UnitPrice]) VALUES (126, 47, 240, 3, 885.7500)
INSERT INTO [dbo].[OrderLines] ([Id], [OrderId], [ProductId], [Qty], [UnitPrice]) VALUES (127, 48, 270, 8, 96.8000)
INSERT INTO [dbo].[OrderLines] ([Id], [OrderId], [ProductId], [Qty], [UnitPrice]) VALUES (128, 48, 110, 2, 168.5800)
INSERT INTO [dbo].[OrderLines] ([Id], [OrderId], [ProductId], [Qty], [UnitPrice]) VALUES (129, 48, 100, 6, 693.0900)
INSERT INTO [dbo].[OrderLines] ([Id], [OrderId], [ProductId], [Qty], [UnitPrice]) VALUES (130, 49, 320, 4, 571.9600)
INSERT INTO [dbo].[OrderLines] ([Id], [OrderId], [ProductId], [Qty], [UnitPrice]) VALUES (131, 50, 180, 7, 570.6300)
INSERT INTO [dbo].[OrderLines] ([Id], [OrderId], [ProductId], [Qty], [UnitPrice]) VALUES (132, 50, 160, 6, 492.1600)
INSERT INTO [dbo].[OrderLines] ([Id], [OrderId], [ProductId], [Qty], [UnitPrice]) VALUES (133, 50, 240, 8, 876.6600)
INSERT INTO [dbo].[OrderLines] ([Id], [OrderId], [ProductId], [Qty], [UnitPrice]) VALUES (134, 51, 110, 1, 577.7600)
INSERT INTO [dbo].[OrderLines] ([Id], [OrderId], [ProductId], [Qty], [UnitPrice]) VALUES (135, 51, 150, 12, 212.3800)
INSERT INTO [dbo].[OrderLines] ([Id], [OrderId], [ProductId], [Qty], [UnitPrice]) VALUES (136, 51, 310, 6, 387.3200)
INSERT INTO [dbo].[OrderLines] ([Id], [OrderId], [ProductId], [Qty], [UnitPrice]) VALUES (137, 52, 280, 12, 573.6800)
INSERT INTO [dbo].[OrderLines] ([Id], [OrderId], [ProductId], [Qty], [UnitPrice]) VALUES (138, 52, 280, 4, 359.9700)
INSERT INTO [dbo].[OrderLines] ([Id], [OrderId], [ProductId], [Qty], [UnitPrice]) VALUES (139, 52, 250, 8, 574.1200)
INSERT INTO [dbo].[OrderLines] ([Id], [OrderId], [ProductId], [Qty], [UnitPrice]) VALUES (140, 52, 240, 11, 540.2900)
INSERT INTO [dbo].[OrderLines] ([Id], [OrderId], [ProductId], [Qty], [UnitPrice]) VALUES (141, 53, 100, 8, 248.7700)
INSERT INTO [dbo].[OrderLines] ([Id], [OrderId], [ProductId], [Qty], [UnitPrice]) VALUES (142, 53, 210, 12, 399.2800)
INSERT INTO [dbo].[OrderLines] ([Id], [OrderId], [ProductId], [Qty], [UnitPrice]) VALUES (143, 53, 140, 3, 440.7200)
INSERT INTO [dbo].[OrderLines] ([Id], [OrderId], [ProductId], [Qty], [UnitPrice]) VALUES (144, 53, 110, 12, 499.6900)
INSERT INTO [dbo].[OrderLines] ([Id], [OrderId], [ProductId], [Qty], [UnitPrice]) VALUES (145, 54, 190, 5, 807.6200)
INSERT INTO [dbo].[OrderLines] ([Id], [OrderId], [ProductId], [Qty], [UnitPrice]) VALUES (146, 54, 150, 10, 312.5600)
INSERT INTO [dbo].[OrderLines] ([Id], [OrderId], [ProductId], [Qty], [UnitPrice]) VALUES (147, 54, 130, 8, 540.8500)
INSERT INTO [dbo].[OrderLines] ([Id], [OrderId], [ProductId], [Qty], [UnitPrice]) VALUES (148, 54, 320, 12, 660.7600)
INSERT INTO [dbo].[OrderLines] ([Id], [OrderId], [ProductId], [Qty], [UnitPrice]) VALUES (149, 55, 180, 8, 473.6400)
INSERT INTO [dbo].[OrderLines] ([Id], [OrderId], [ProductId], [Qty], [UnitPrice]) VALUES (150, 55, 200, 12, 345.4400)
INSERT INTO [dbo].[OrderLines] ([Id], [OrderId], [ProductId], [Qty], [UnitPrice]) VALUES (151, 55, 270, 3, 21.3900)
INSERT INTO [dbo].[OrderLines] ([Id], [OrderId], [ProductId], [Qty], [UnitPrice]) VALUES (152, 56, 320, 9, 21.9100)
INSERT INTO [dbo].[OrderLines] ([Id], [OrderId], [ProductId], [Qty], [UnitPrice]) VALUES (153, 57, 250, 7, 107.1600)
INSERT INTO [dbo].[OrderLines] ([Id], [OrderId], [ProductId], [Qty], [UnitPrice]) VALUES (154, 57, 160, 1, 105.2000)
INSERT INTO [dbo].[OrderLines] ([Id], [OrderId], [ProductId], [Qty], [UnitPrice]) VALUES (155, 57, 230, 10, 330.7900)
INSERT INTO [dbo].[OrderLines] ([Id], [OrderId], [ProductId], [Qty], [UnitPrice]) VALUES (156, 57, 240, 3, 136.8700)
INSERT INTO [dbo].[OrderLines] ([Id], [OrderId], [ProductId], [Qty], [UnitPrice]) VALUES (157, 58, 210, 6, 539.8600)
INSERT INTO [dbo].[OrderLines] ([Id], [OrderId], [ProductId], [Qty], [UnitPrice]) VALUES (158, 58, 190, 1, 358.5600)
INSERT INTO [dbo].[OrderLines] ([Id], [OrderId], [ProductId], [Qty], [UnitPrice]) VALUES (159, 58, 230, 1, 21.3400)
INSERT INTO [dbo].[OrderLines] ([Id], [OrderId], [ProductId], [Qty], [UnitPrice]) VALUES (160, 58, 330, 9, 851.9100)
INSERT INTO [dbo].[OrderLines] ([Id], [OrderId], [ProductId], [Qty], [UnitPrice]) VALUES (161, 59, 130, 5, 659.9800)
INSERT INTO [dbo].[OrderLines] ([Id], [OrderId], [ProductId], [Qty], [UnitPrice]) VALUES (162, 59, 230, 8, 395.9800)
INSERT INTO [dbo].[OrderLines] ([Id], [OrderId], [ProductId], [Qty], [UnitPrice]) VALUES (163, 60, 160, 2, 167.0400)
INSERT INTO [dbo].[OrderLines] ([Id], [OrderId], [ProductId], [Qty], [UnitPrice]) VALUES (164, 60, 290, 9, 200.0500)
INSERT INTO [dbo].[OrderLines] ([Id], [OrderId], [ProductId], [Qty], [UnitPrice]) VALUES (165, 61, 270, 5, 814.3200)
INSERT INTO [dbo].[OrderLines] ([Id], [OrderId], [ProductId], [Qty], [UnitPrice]) VALUES (166, 62, 160, 11, 890.4200)
INSERT INTO [dbo].[OrderLines] ([Id], [OrderId], [ProductId], [Qty], [UnitPrice]) VALUES (167, 62, 240, 6, 721.4200)
INSERT INTO [dbo].[OrderLines] ([Id], [OrderId], [ProductId], [Qty], [UnitPrice]) VALUES (168, 63, 170, 9, 252.6000)
INSERT INTO [dbo].[OrderLines] ([Id], [OrderId], [ProductId], [Qty], [UnitPrice]) VALUES (169, 63, 210, 1, 776.6700)
INSERT INTO [dbo].[OrderLines] ([Id], [OrderId], [ProductId], [Qty], [UnitPrice]) VALUES (170, 63, 130, 12, 772.8700)
INSERT INTO [dbo].[OrderLines] ([Id], [OrderId], [ProductId], [Qty], [UnitPrice]) VALUES (171, 63, 320, 11, 277.7800)
INSERT INTO [dbo].[OrderLines] ([Id], [OrderId], [ProductId], [Qty], [UnitPrice]) VALUES (172, 64, 280, 9, 121.6500)
INSERT INTO [dbo].[OrderLines] ([Id], [OrderId], [ProductId], [Qty], [UnitPrice]) VALUES (173, 64, 190, 4, 389.7000)
INSERT INTO [dbo].[OrderLines] ([Id], [OrderId], [ProductId], [Qty], [UnitPrice]) VALUES (174, 65, 250, 11, 255.8000)
INSERT INTO [dbo].[OrderLines] ([Id], [OrderId], [ProductId], [Qty], [UnitPrice]) VALUES (175, 65, 290, 7, 162.8900)
INSERT INTO [dbo].[OrderLines] ([Id], [OrderId], [ProductId], [Qty], [UnitPrice]) VALUES (176, 66, 240, 11, 338.3900)
INSERT INTO [dbo].[OrderLines] ([Id], [OrderId], [ProductId], [Qty], [UnitPrice]) VALUES (177, 66, 150, 7, 670.9900)
INSERT INTO [dbo].[OrderLines] ([Id], [OrderId], [ProductId], [Qty], [UnitPrice]) VALUES (178, 66, 250, 8, 225.9600)
INSERT INTO [dbo].[OrderLines] ([Id], [OrderId], [ProductId], [Qty], [UnitPrice]) VALUES (179, 66, 330, 12, 29.5700)
INSERT INTO [dbo].[OrderLines] ([Id], [OrderId], [ProductId], [Qty], [UnitPrice]) VALUES (180, 67, 170, 4, 581.0900)
INSERT INTO [dbo].[OrderLines] ([Id], [OrderId], [ProductId], [Qty], [UnitPrice]) VALUES (181, 67, 330, 12, 101.6600)
INSERT INTO [dbo].[OrderLines] ([Id], [OrderId], [ProductId], [Qty], [UnitPrice]) VALUES (182, 67, 290, 8, 870.9800)
INSERT INTO [dbo].[OrderLines] ([Id], [OrderId], [ProductId], [Qty], [UnitPrice]) VALUES (183, 68, 190, 9, 639.5200)
INSERT INTO [dbo].[OrderLines] ([Id], [OrderId], [ProductId], [Qty], [UnitPrice]) VALUES (184, 69, 270, 1, 229.7700)
INSERT INTO [dbo].[OrderLines] ([Id], [OrderId], [ProductId], [Qty], [UnitPrice]) VALUES (185, 70, 160, 3, 645.8600)
INSERT INTO [dbo].[OrderLines] ([Id], [OrderId], [ProductId], [Qty], [UnitPrice]) VALUES (186, 70, 300, 8, 88.9000)
INSERT INTO [dbo].[OrderLines] ([Id], [OrderId], [ProductId], [Qty], [UnitPrice]) VALUES (187, 70, 190, 9, 531.4800)
INSERT INTO [dbo].[OrderLines] ([Id], [OrderId], [ProductId], [Qty], [UnitPrice]) VALUES (188, 70, 240, 11, 61.0200)
INSERT INTO [dbo].[OrderLines] ([Id], [OrderId], [ProductId], [Qty], [UnitPrice]) VALUES (189, 71, 190, 3, 375.8300)
INSERT INTO [dbo].[OrderLines] ([Id], [OrderId], [ProductId], [Qty], [UnitPrice]) VALUES (190, 71, 290, 7, 184.1600)
INSERT INTO [dbo].[OrderLines] ([Id], [OrderId], [ProductId], [Qty], [UnitPrice]) VALUES (191, 72, 320, 3, 118.0500)
INSERT INTO [dbo].[OrderLines] ([Id], [OrderId], [ProductId], [Qty], [UnitPrice]) VALUES (192, 73, 230, 3, 366.2300)
INSERT INTO [dbo].[OrderLines] ([Id], [OrderId], [ProductId], [Qty], [UnitPrice]) VALUES (193, 74, 260, 8, 402.3600)
INSERT INTO [dbo].[OrderLines] ([Id], [OrderId], [ProductId], [Qty], [UnitPrice]) VALUES (194, 74, 320, 8, 800.4900)
INSERT INTO [dbo].[OrderLines] ([Id], [OrderId], [ProductId], [Qty], [UnitPrice]) VALUES (195, 75, 330, 6, 461.2500)
INSERT INTO [dbo].[OrderLines] ([Id], [OrderId], [ProductId], [Qty], [UnitPrice]) VALUES (196, 75, 200, 8, 270.9200)
INSERT INTO [dbo].[OrderLines] ([Id], [OrderId], [ProductId], [Qty], [UnitPrice]) VALUES (197, 75, 130, 8, 635.9900)
INSERT INTO [dbo].[OrderLines] ([Id], [OrderId], [ProductId], [Qty], [UnitPrice]) VALUES (198, 76, 310, 7, 397.1800)
INSERT INTO [dbo].[OrderLines] ([Id], [OrderId], [ProductId], [Qty], [UnitPrice]) VALUES (199, 76, 190, 11, 770.0200)
INSERT INTO [dbo].[OrderLines] ([Id], [OrderId], [ProductId], [Qty], [UnitPrice]) VALUES (200, 77, 100, 8, 789.1900)
INSERT INTO [dbo].[OrderLines] ([Id], [OrderId], [ProductId], [Qty], [UnitPrice]) VALUES (201, 77, 240, 9, 543.3200)
INSERT INTO [dbo].[OrderLines] ([Id], [OrderId], [ProductId], [Qty], [UnitPrice]) VALUES (202, 77, 140, 2, 88.7500)
INSERT INTO [dbo].[OrderLines] ([Id], [OrderId], [ProductId], [Qty], [UnitPrice]) VALUES (203, 77, 310, 10, 256.3800)
INSERT INTO [dbo].[OrderLines] ([Id], [OrderId], [ProductId], [Qty], [UnitPrice]) VALUES (204, 78, 330, 8, 492.4300)
INSERT INTO [dbo].[OrderLines] ([Id], [OrderId], [ProductId], [Qty], [UnitPrice]) VALUES (205, 78, 310, 7, 717.6200)
INSERT INTO [dbo].[OrderLines] ([Id], [OrderId], [ProductId], [Qty], [UnitPrice]) VALUES (206, 78, 280, 2, 711.2900)
INSERT INTO [dbo].[OrderLines] ([Id], [OrderId], [ProductId], [Qty], [UnitPrice]) VALUES (207, 78, 190, 11, 124.5800)
INSERT INTO [dbo].[OrderLines] ([Id], [OrderId], [ProductId], [Qty], [UnitPrice]) VALUES (208, 79, 310, 11, 634.1300)
INSERT INTO [dbo].[OrderLines] ([Id], [OrderId], [ProductId], [Qty], [UnitPrice]) VALUES (209, 80, 100, 12, 92.4600)
INSERT INTO [dbo].[OrderLines] ([Id], [OrderId], [ProductId], [Qty], [UnitPrice]) VALUES (210, 80, 200, 3, 311.6300)
INSERT INTO [dbo].[OrderLines] ([Id], [OrderId], [ProductId], [Qty], [UnitPrice]) VALUES (211, 80, 270, 7, 608.9900)
INSERT INTO [dbo].[OrderLines] ([Id], [OrderId], [ProductId], [Qty], [UnitPrice]) VALUES (212, 80, 230, 12, 753.5600)
GO

SET IDENTITY_INSERT [dbo].[OrderLines] OFF
GO

CREATE TABLE [dbo].[AuditLog] (
	[Id] [int] IDENTITY (1, 1) NOT NULL ,
	[Message] [nvarchar] (200) COLLATE SQL_Latin1_General_CP1_CI_AS NOT NULL ,
	[At] [datetime] NOT NULL ,
	[Version] [timestamp] NOT NULL 
) ON [PRIMARY]
GO

ALTER TABLE [dbo].[AuditLog] WITH NOCHECK ADD CONSTRAINT [PK_AuditLog] PRIMARY KEY CLUSTERED ( [Id] ) ON [PRIMARY]
GO

ALTER TABLE [dbo].[AuditLog] ADD CONSTRAINT [DF_AuditLog_At] DEFAULT (getdate()) FOR [At]
GO

SET IDENTITY_INSERT [dbo].[AuditLog] ON
GO

INSERT INTO [dbo].[AuditLog] ([Id], [Message], [At]) VALUES (1, N'Import batch 1', '2004-06-01 23:00:00.000')
INSERT INTO [dbo].[AuditLog] ([Id], [Message], [At]) VALUES (2, N'Import batch 2', '2004-06-02 23:00:00.000')
INSERT INTO [dbo].[AuditLog] ([Id], [Message], [At]) VALUES (3, N'Import batch 3', '2004-06-03 23:00:00.000')
INSERT INTO [dbo].[AuditLog] ([Id], [Message], [At]) VALUES (4, N'Import batch 4', '2004-06-04 23:00:00.000')
INSERT INTO [dbo].[AuditLog] ([Id], [Message], [At]) VALUES (5, N'Import batch 5', '2004-06-05 23:00:00.000')
INSERT INTO [dbo].[AuditLog] ([Id], [Message], [At]) VALUES (6, N'Import batch 6', '2004-06-06 23:00:00.000')
INSERT INTO [dbo].[AuditLog] ([Id], [Message], [At]) VALUES (7, N'Import batch 7', '2004-06-07 23:00:00.000')
INSERT INTO [dbo].[AuditLog] ([Id], [Message], [At]) VALUES (8, N'Import batch 8', '2004-06-08 23:00:00.000')
INSERT INTO [dbo].[AuditLog] ([Id], [Message], [At]) VALUES (9, N'Import batch 9', '2004-06-09 23:00:00.000')
INSERT INTO [dbo].[AuditLog] ([Id], [Message], [At]) VALUES (10, N'Import batch 10', '2004-06-10 23:00:00.000')
GO

SET IDENTITY_INSERT [dbo].[AuditLog] OFF
GO

ALTER TABLE [dbo].[Orders] ADD CONSTRAINT [FK_Orders_Customers] FOREIGN KEY ( [CustomerId] ) REFERENCES [dbo].[Customers] ( [Id] )
GO

ALTER TABLE [dbo].[OrderLines] ADD CONSTRAINT [FK_OrderLines_Products] FOREIGN KEY ( [ProductId] ) REFERENCES [dbo].[Products] ( [Id] )
GO

SET QUOTED_IDENTIFIER ON
GO
SET ANSI_NULLS ON
GO

CREATE VIEW dbo.vActiveCustomers
AS
SELECT Id, Name, City FROM dbo.Customers WHERE IsActive = 1
GO

SET QUOTED_IDENTIFIER OFF
GO
SET ANSI_NULLS ON
GO

GRANT SELECT ON [dbo].[vActiveCustomers] TO [public]
GO

SET QUOTED_IDENTIFIER ON
GO
SET ANSI_NULLS ON
GO

CREATE VIEW dbo.vCustomerOrders
AS
SELECT c.Name, o.Id AS OrderId, o.OrderDate, o.Amount
FROM dbo.Customers c INNER JOIN dbo.Orders o ON o.CustomerId = c.Id
GO

SET QUOTED_IDENTIFIER OFF
GO
SET ANSI_NULLS ON
GO

SET QUOTED_IDENTIFIER ON
GO
SET ANSI_NULLS ON
GO

CREATE PROCEDURE dbo.uspOrdersOf @CustomerId int
AS
SELECT Id, OrderDate, Amount FROM dbo.Orders WHERE CustomerId = @CustomerId
GO

SET QUOTED_IDENTIFIER OFF
GO
SET ANSI_NULLS ON
GO

GRANT EXECUTE ON [dbo].[uspOrdersOf] TO [public]
GO

SET QUOTED_IDENTIFIER ON
GO
SET ANSI_NULLS ON
GO

CREATE PROCEDURE dbo.uspTopProducts @Top int = 5
AS
SET ROWCOUNT @Top
SELECT ProductId, SUM(Qty) AS Qty FROM dbo.OrderLines GROUP BY ProductId ORDER BY 2 DESC
SET ROWCOUNT 0
GO

SET QUOTED_IDENTIFIER OFF
GO
SET ANSI_NULLS ON
GO

SET QUOTED_IDENTIFIER ON
GO
SET ANSI_NULLS ON
GO

CREATE PROCEDURE dbo.uspLegacyCleanup
AS
DELETE FROM dbo.AuditLog WHERE At < dateadd(year, -1, getdate())
GO

SET QUOTED_IDENTIFIER OFF
GO
SET ANSI_NULLS ON
GO

SET QUOTED_IDENTIFIER ON
GO
SET ANSI_NULLS ON
GO

CREATE FUNCTION dbo.fnOrderTotal (@OrderId int)
RETURNS money
AS
BEGIN
	RETURN (SELECT SUM(Qty * UnitPrice) FROM dbo.OrderLines WHERE OrderId = @OrderId)
END
GO

SET QUOTED_IDENTIFIER OFF
GO
SET ANSI_NULLS ON
GO

GRANT EXECUTE ON [dbo].[fnOrderTotal] TO [public]
GO

SET QUOTED_IDENTIFIER ON
GO
SET ANSI_NULLS ON
GO

CREATE FUNCTION dbo.fnCustomerOrders (@CustomerId int)
RETURNS TABLE
AS
RETURN (SELECT Id, OrderDate, Amount FROM dbo.Orders WHERE CustomerId = @CustomerId)
GO

SET QUOTED_IDENTIFIER OFF
GO
SET ANSI_NULLS ON
GO

SET QUOTED_IDENTIFIER ON
GO
SET ANSI_NULLS ON
GO

CREATE FUNCTION dbo.fnLegacyCode (@Code int)
RETURNS varchar(10)
AS
BEGIN
	RETURN 'L-' + CONVERT(varchar(8), @Code)
END
GO

SET QUOTED_IDENTIFIER OFF
GO
SET ANSI_NULLS ON
GO

