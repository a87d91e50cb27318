if exists (select * from dbo.sysobjects where id = object_id(N'[dbo].[Orders]') and OBJECTPROPERTY(id, N'IsUserTable') = 1)
drop table [dbo].[Orders]
GO

CREATE TABLE [dbo].[Orders] (
	[Id] [int] IDENTITY (1, 1) NOT NULL ,
	[CustomerId] [int] NOT NULL ,
	[Code] [nvarchar] (10) COLLATE SQL_Latin1_General_CP1_CI_AS NOT NULL ,
	[Qty] [int] NOT NULL ,
	[Price] [numeric](10, 2) NULL ,
	[Note] [varchar] (200) COLLATE SQL_Latin1_General_CP1_CI_AS NULL ,
	[Total] AS ([Price] * [Qty]) ,
	[Memo] [text] COLLATE SQL_Latin1_General_CP1_CI_AS NULL ,
	[RowId] [uniqueidentifier] ROWGUIDCOL NOT NULL 
) ON [PRIMARY] TEXTIMAGE_ON [PRIMARY]
GO

ALTER TABLE [dbo].[Orders] WITH NOCHECK ADD CONSTRAINT [PK_Orders] PRIMARY KEY CLUSTERED ( [Id] ) ON [PRIMARY]
GO

ALTER TABLE [dbo].[Orders] WITH NOCHECK ADD CONSTRAINT [UQ_Orders_Code] UNIQUE NONCLUSTERED ( [Code] ) WITH FILLFACTOR = 90 ON [PRIMARY]
GO

ALTER TABLE [dbo].[Orders] ADD CONSTRAINT [DF_Orders_Qty] DEFAULT (0) FOR [Qty]
GO

ALTER TABLE [dbo].[Orders] ADD CONSTRAINT [DF_Orders_RowId] DEFAULT (newid()) FOR [RowId]
GO

ALTER TABLE [dbo].[Orders] ADD CONSTRAINT [CK_Orders_Qty] CHECK ([Qty] > 0)
GO

CREATE INDEX [IX_Orders_CustomerId] ON [dbo].[Orders]([CustomerId], [Id] DESC) ON [PRIMARY]
GO

ALTER TABLE [dbo].[Orders] ADD CONSTRAINT [FK_Orders_Customers] FOREIGN KEY ( [CustomerId] ) REFERENCES [dbo].[Customers] ( [Id] ) ON DELETE CASCADE
GO

SET QUOTED_IDENTIFIER ON
GO
SET ANSI_NULLS ON
GO

CREATE TRIGGER trOrdersQty ON dbo.Orders
FOR INSERT, UPDATE
AS
IF EXISTS (SELECT * FROM inserted WHERE Qty > 1000)
    RAISERROR ('Quantity too large', 16, 1)
GO

SET QUOTED_IDENTIFIER OFF
GO
SET ANSI_NULLS ON
GO

GRANT SELECT, INSERT ON [dbo].[Orders] TO [public]
GO

DENY DELETE ON [dbo].[Orders] TO [public]
GO

GRANT UPDATE ON [dbo].[Orders] ( [Note], [Qty] ) TO [Sales]
GO

