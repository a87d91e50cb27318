-- SQL Server's errors, each from a minimal case; a failed batch leaves the next one its tables.
CREATE TABLE NotNull (a int NOT NULL, b int NULL)
INSERT INTO NotNull (b) VALUES (1)
-- error 515: Cannot insert the value NULL into column 'a', table 'D.dbo.NotNull'; column does not allow nulls. INSERT fails.
GO
CREATE TABLE Ident (id int IDENTITY(1,1) NOT NULL, b int NULL)
INSERT INTO Ident (id, b) VALUES (5, 1)
-- error 544: Cannot insert explicit value for identity column in table 'Ident' when IDENTITY_INSERT is set to OFF.
GO
CREATE TABLE Short (s varchar(3) NULL)
INSERT INTO Short VALUES ('abcd')
-- error 8152: String or binary data would be truncated.
GO
CREATE TABLE Num (i int NULL)
INSERT INTO Num VALUES ('x')
-- error 245: Syntax error converting the varchar value 'x' to a column of data type int.
GO
CREATE TABLE Narrow (n numeric(4,2) NULL)
INSERT INTO Narrow VALUES (123.45)
-- error 8115: Arithmetic overflow error converting numeric to data type numeric.
GO
CREATE TABLE Stamped (a int NULL, ts timestamp)
INSERT INTO Stamped (a, ts) VALUES (1, 0x01)
-- error 273: Cannot insert a non-null value into a timestamp column. Use INSERT with a column list or with a default of NULL for the timestamp column.
GO
CREATE VIEW V AS SELECT a FROM dbo.Missing
-- error 208: Invalid object name 'Missing'.
GO
CREATE FUNCTION dbo.F (@x int) RETURNS TABLE AS RETURN (SELECT a FROM Missing WHERE a = @x)
-- error 208: Invalid object name 'Missing'.
GO
CREATE TABLE T (a int NULL)
GO
CREATE VIEW V (x) WITH ENCRYPTION, SCHEMABINDING AS SELECT a FROM dbo.T
GO
DROP TABLE T
-- error 3729: Cannot DROP TABLE 'dbo.T' because it is being referenced by object 'V'.
GO
-- a view without SCHEMABINDING does not hold its table, whatever its text holds
CREATE VIEW Plain WITH ENCRYPTION AS SELECT a AS schemabinding FROM dbo.T
GO
CREATE VIEW W WITH SCHEMABINDING AS SELECT x FROM dbo.V
GO
DROP VIEW V
-- error 3729: Cannot DROP VIEW 'dbo.V' because it is being referenced by object 'W'.
GO
DROP VIEW W
DROP VIEW V
DROP TABLE T
GO
CREATE TABLE Pk (id int NOT NULL CONSTRAINT PK_Pk PRIMARY KEY)
INSERT INTO Pk VALUES (1)
GO
INSERT INTO Pk VALUES (1)
-- error 2627: Violation of PRIMARY KEY constraint 'PK_Pk'. Cannot insert duplicate key in object 'Pk'.
GO
-- unique keys compare without case and trailing blanks
CREATE TABLE Uq (s varchar(9) NULL CONSTRAINT UQ_Uq UNIQUE)
INSERT INTO Uq VALUES ('abc')
GO
INSERT INTO Uq VALUES ('ABC ')
-- error 2627: Violation of UNIQUE KEY constraint 'UQ_Uq'. Cannot insert duplicate key in object 'Uq'.
GO
CREATE VIEW Pk AS SELECT 1 AS x
-- error 2714: There is already an object named 'Pk' in the database.
GO
ALTER TABLE Pk ADD CONSTRAINT FK_Pk_X FOREIGN KEY (id) REFERENCES dbo.X (id)
-- error 1767: Foreign key 'FK_Pk_X' references invalid table 'dbo.X'.
GO
FROB THE TABLE
-- error 170: Incorrect syntax near 'FROB'.
GO
-- a syntax error runs nothing of its batch
CREATE TABLE Never (a int NULL)
INSERT INTO Never VALUES (1) garbage here
-- error 170 line 3: Incorrect syntax near 'garbage'.
GO
PRINT ISNULL(CONVERT(varchar(12), OBJECT_ID('Never')), 'none')
-- prints: none
GO
PRINT 1
CREATE VIEW V AS SELECT 1 AS x
-- error 111: 'CREATE VIEW' must be the first statement in a query batch.
GO
COMMIT
-- error 3902: The COMMIT TRANSACTION request has no corresponding BEGIN TRANSACTION.
GO
-- transactions nest: only the outermost COMMIT keeps the work
BEGIN TRAN
BEGIN TRANSACTION
CREATE TABLE Kept (a int NULL)
COMMIT
PRINT @@TRANCOUNT
-- prints: 1
COMMIT TRAN
PRINT @@TRANCOUNT
-- prints: 0
PRINT (SELECT COUNT(*) FROM sysobjects WHERE name = 'Kept')
-- prints: 1
GO
