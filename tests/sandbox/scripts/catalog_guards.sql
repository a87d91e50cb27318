-- The existence guards of generated scripts see each kind of object, and only it.
CREATE TABLE T (a int NULL)
GO
CREATE VIEW V AS SELECT a FROM T
GO
CREATE PROCEDURE P AS SELECT 1
GO
CREATE FUNCTION F () RETURNS int AS BEGIN RETURN 1 END
GO
if exists (select * from dbo.sysobjects where id = object_id(N'[dbo].[T]') and OBJECTPROPERTY(id, N'IsUserTable') = 1) PRINT 'TT'
if exists (select * from dbo.sysobjects where id = object_id(N'[dbo].[V]') and OBJECTPROPERTY(id, N'IsUserTable') = 1) PRINT 'VT'
if exists (select * from dbo.sysobjects where id = object_id(N'[dbo].[P]') and OBJECTPROPERTY(id, N'IsUserTable') = 1) PRINT 'PT'
if exists (select * from dbo.sysobjects where id = object_id(N'[dbo].[F]') and OBJECTPROPERTY(id, N'IsUserTable') = 1) PRINT 'FT'
if exists (select * from dbo.sysobjects where id = object_id(N'[dbo].[T]') and OBJECTPROPERTY(id, N'IsView') = 1) PRINT 'TV'
if exists (select * from dbo.sysobjects where id = object_id(N'[dbo].[V]') and OBJECTPROPERTY(id, N'IsView') = 1) PRINT 'VV'
if exists (select * from dbo.sysobjects where id = object_id(N'[dbo].[P]') and OBJECTPROPERTY(id, N'IsView') = 1) PRINT 'PV'
if exists (select * from dbo.sysobjects where id = object_id(N'[dbo].[F]') and OBJECTPROPERTY(id, N'IsView') = 1) PRINT 'FV'
if exists (select * from dbo.sysobjects where id = object_id(N'[dbo].[T]') and OBJECTPROPERTY(id, N'IsProcedure') = 1) PRINT 'TP'
if exists (select * from dbo.sysobjects where id = object_id(N'[dbo].[V]') and OBJECTPROPERTY(id, N'IsProcedure') = 1) PRINT 'VP'
if exists (select * from dbo.sysobjects where id = object_id(N'[dbo].[P]') and OBJECTPROPERTY(id, N'IsProcedure') = 1) PRINT 'PP'
if exists (select * from dbo.sysobjects where id = object_id(N'[dbo].[F]') and OBJECTPROPERTY(id, N'IsProcedure') = 1) PRINT 'FP'
if exists (select * from dbo.sysobjects where id = object_id(N'[dbo].[T]') and xtype in (N'FN', N'IF', N'TF')) PRINT 'TF'
if exists (select * from dbo.sysobjects where id = object_id(N'[dbo].[V]') and xtype in (N'FN', N'IF', N'TF')) PRINT 'VF'
if exists (select * from dbo.sysobjects where id = object_id(N'[dbo].[P]') and xtype in (N'FN', N'IF', N'TF')) PRINT 'PF'
if exists (select * from dbo.sysobjects where id = object_id(N'[dbo].[F]') and xtype in (N'FN', N'IF', N'TF')) PRINT 'FF'
-- prints: TT
-- prints: VV
-- prints: PP
-- prints: FF
GO
-- a function's type follows what it returns
CREATE FUNCTION A (@x int) RETURNS TABLE AS RETURN (SELECT a FROM T)
GO
CREATE FUNCTION B () RETURNS @r TABLE (a int) AS BEGIN INSERT @r SELECT a FROM T RETURN END
GO
CREATE FUNCTION C (@s varchar(9)) RETURNS varchar(9) AS BEGIN RETURN @s END
GO
PRINT (SELECT xtype FROM sysobjects WHERE name = 'F')
-- prints: FN
PRINT (SELECT xtype FROM sysobjects WHERE name = 'A')
-- prints: IF
PRINT (SELECT xtype FROM sysobjects WHERE name = 'B')
-- prints: TF
PRINT (SELECT xtype FROM sysobjects WHERE name = 'C')
-- prints: FN
GO
