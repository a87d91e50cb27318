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

