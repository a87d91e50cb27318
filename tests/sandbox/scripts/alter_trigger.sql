-- ALTER TRIGGER replaces a trigger's text; it stays on its table.
CREATE TABLE T (a int NULL)
CREATE TABLE U (b int NULL)
GO
CREATE TRIGGER TR_T ON T FOR INSERT AS PRINT 'old'
GO
ALTER TRIGGER TR_T ON dbo.T FOR INSERT, UPDATE AS PRINT 'new'
GO
PRINT (SELECT COUNT(*) FROM syscomments WHERE text LIKE 'CREATE TRIGGER TR_T ON dbo.T FOR INSERT, UPDATE AS PRINT ''new''%')
-- prints: 1
PRINT OBJECTPROPERTY(OBJECT_ID('TR_T'), 'IsTrigger')
-- prints: 1
GO
ALTER TRIGGER TR_T ON U FOR INSERT AS RETURN
-- error 2110: Cannot alter trigger 'TR_T' on 'U' because this trigger does not belong to this object. Specify the correct trigger name or the correct target object name.
GO
ALTER TRIGGER Nothing ON T FOR INSERT AS RETURN
-- error 208: Invalid object name 'Nothing'.
GO
ALTER TRIGGER TR_T ON Missing FOR INSERT AS RETURN
-- error 208: Invalid object name 'Missing'.
GO
PRINT 1
ALTER TRIGGER TR_T ON T FOR INSERT AS RETURN
-- error 111: 'ALTER TRIGGER' must be the first statement in a query batch.
GO
DROP TRIGGER TR_T
GO
