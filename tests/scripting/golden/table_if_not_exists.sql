if not exists (select * from dbo.sysobjects where id = object_id(N'[dbo].[Orders]') and OBJECTPROPERTY(id, N'IsUserTable') = 1)
 BEGIN
CREATE TABLE [dbo].[Orders] (
	[Id] [int] IDENTITY (1, 1) NOT NULL ,
	[CustomerId] [int] NOT NULL ,
	[Code] [nvarchar] (10) NOT NULL ,
	[Qty] [int] NOT NULL ,
	[Price] [numeric](10, 2) NULL ,
	[Note] [varchar] (200) NULL ,
	[Total] AS ([Price] * [Qty]) ,
	[Memo] [text] NULL ,
	[RowId] [uniqueidentifier] ROWGUIDCOL NOT NULL 
)
 END
GO

