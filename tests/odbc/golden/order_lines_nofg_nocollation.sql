CREATE TABLE [dbo].[Order Lines] (
	[OrderID] [int] IDENTITY (1000, 5) NOT FOR REPLICATION NOT NULL ,
	[LineNo] [smallint] NOT NULL ,
	[Product] [nvarchar] (50) NOT NULL ,
	[Price] [money] NULL ,
	[Qty] [numeric](10, 2) NOT NULL ,
	[Total] AS ([Price] * [Qty]) ,
	[RowID] [uniqueidentifier] ROWGUIDCOL NOT NULL ,
	[Code] [CodeType] NULL ,
	[Notes] [ntext] NULL ,
	[Stamp] [timestamp] NOT NULL 
)
GO

