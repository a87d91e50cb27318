-- Statements of SQL Server 2005-era install scripts.
CREATE TABLE [dbo].[Pages] (
	[PageId] [int] IDENTITY(1,1) NOT NULL,
	[Path] [nvarchar](256) NOT NULL,
	[Body] [nvarchar](max) NULL,
	[Notes] varchar(MAX) NULL,
	[Blob] [varbinary](max) NULL,
 CONSTRAINT [PK_Pages] PRIMARY KEY CLUSTERED ([PageId] ASC)
 WITH (PAD_INDEX = OFF, STATISTICS_NORECOMPUTE = OFF, IGNORE_DUP_KEY = OFF, ALLOW_ROW_LOCKS = ON, ALLOW_PAGE_LOCKS = ON) ON [PRIMARY],
 CONSTRAINT [UQ_Pages_Path] UNIQUE NONCLUSTERED ([Path] ASC)
 WITH (PAD_INDEX = ON, FILLFACTOR = 90, IGNORE_DUP_KEY = ON) ON [PRIMARY]
) ON [PRIMARY]
CREATE NONCLUSTERED INDEX [IX_Pages_Notes] ON [dbo].[Pages] ([PageId] DESC)
WITH (PAD_INDEX = OFF, STATISTICS_NORECOMPUTE = OFF, SORT_IN_TEMPDB = OFF, IGNORE_DUP_KEY = OFF, DROP_EXISTING = OFF, ONLINE = OFF, ALLOW_ROW_LOCKS = ON, ALLOW_PAGE_LOCKS = ON, FILLFACTOR = 80) ON [PRIMARY]
CREATE UNIQUE INDEX IX_Pages_Old ON Pages (Path) WITH PAD_INDEX, FILLFACTOR = 70, IGNORE_DUP_KEY
ALTER TABLE Pages ADD Extra nvarchar(max) NULL
GO
CREATE INDEX IX_Bad ON Pages (PageId) WITH (FASTER = ON)
-- error 155: 'FASTER' is not a recognized CREATE INDEX option.
GO
PRINT (SELECT length FROM syscolumns WHERE id = OBJECT_ID('Pages') AND name = 'Body')
-- prints: -1
PRINT (SELECT length FROM syscolumns WHERE id = OBJECT_ID('Pages') AND name = 'Path')
-- prints: 512
GO
DECLARE @s varchar(max), @n nvarchar(max), @b varbinary(max)
SET @s = REPLICATE('ab', 3000)
SET @s = @s + @s + @s
SET @n = @s
SET @b = CONVERT(varbinary(max), @s)
PRINT LEN(@s)
-- prints: 18000
PRINT DATALENGTH(@n)
-- prints: 36000
PRINT DATALENGTH(@b)
-- prints: 18000
INSERT INTO Pages (Path, Body, Notes, Blob) VALUES (N'/home', @n, @s, @b)
PRINT (SELECT LEN(Body) + LEN(Notes) + DATALENGTH(Blob) FROM Pages WHERE Path = N'/home')
-- prints: 54000
PRINT CONVERT(varchar(10), CONVERT(varchar(max), 'short'))
-- prints: short
GO
DECLARE @x varchar(8001)
-- error 131: The size (8001) given to the type 'varchar' exceeds the maximum allowed for any data type (8000).
GO
-- Full-text set-up of 2000 scripts: the sandbox keeps no full-text index and goes on.
EXEC sp_fulltext_database 'enable'
EXEC sp_fulltext_catalog 'PagesCatalog', 'create'
EXEC sp_fulltext_table 'Pages', 'create', 'PagesCatalog', 'PK_Pages'
EXEC sp_fulltext_column 'Pages', 'Body', 'add'
EXEC dbo.sp_fulltext_table 'Pages', 'activate'
PRINT (SELECT COUNT(*) FROM Pages)
-- prints: 1
GO
CREATE SCHEMA Sales AUTHORIZATION dbo
GO
CREATE SCHEMA [HR];
GO
CREATE SCHEMA dbo
-- error 2714: There is already an object named 'dbo' in the database.
GO
PRINT 'first'
CREATE SCHEMA Late
-- error 111: 'CREATE SCHEMA' must be the first statement in a query batch.
GO
