-- ALTER VIEW, PROCEDURE and FUNCTION replace the text; SCHEMABINDING holds what a view reads.
CREATE TABLE T (a int NULL, b int NULL)
GO
CREATE VIEW V AS SELECT a FROM T
GO
ALTER VIEW V AS SELECT a, b FROM T
GO
PRINT (SELECT COUNT(*) FROM syscomments WHERE text LIKE 'CREATE VIEW V AS SELECT a, b FROM T%')
-- prints: 1
GO
ALTER VIEW V AS SELECT a FROM Missing
-- error 208: Invalid object name 'Missing'.
GO
ALTER VIEW Nothing AS SELECT a FROM T
-- error 208: Invalid object name 'Nothing'.
GO
CREATE PROCEDURE P AS SELECT 1
GO
ALTER PROCEDURE P @x int AS SELECT @x
GO
PRINT (SELECT COUNT(*) FROM syscomments WHERE text LIKE 'CREATE PROCEDURE P @x int%')
-- prints: 1
GO
CREATE FUNCTION F (@x int) RETURNS int AS BEGIN RETURN @x END
GO
ALTER FUNCTION F (@x int) RETURNS int AS BEGIN RETURN @x + 1 END
GO
ALTER FUNCTION F () RETURNS TABLE AS RETURN SELECT a FROM T
-- error 2010: Cannot perform alter on 'F' because it is an incompatible object type.
GO
PRINT 'x'
ALTER VIEW V AS SELECT a FROM T
-- error 111: 'ALTER VIEW' must be the first statement in a query batch.
GO
CREATE VIEW Bound WITH SCHEMABINDING AS SELECT a FROM dbo.T
GO
DROP TABLE T
-- error 3729: Cannot DROP TABLE 'dbo.T' because it is being referenced by object 'Bound'.
GO
CREATE VIEW OnView WITH SCHEMABINDING AS SELECT a FROM dbo.V
GO
DROP VIEW V
-- error 3729: Cannot DROP VIEW 'dbo.V' because it is being referenced by object 'OnView'.
GO
DROP VIEW OnView
DROP VIEW V
DROP VIEW Bound
DROP TABLE T
GO
