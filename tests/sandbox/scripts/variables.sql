-- Variables of a batch: DECLARE, SET, SELECT @v = ..., a WHILE over them.
DECLARE @i int, @s varchar(5)
PRINT ISNULL(@s, 'unset')
-- prints: unset
SET @i = 0
WHILE @i < 10
    SET @i = @i + 1
PRINT @i
-- prints: 10
SET @s = 'abcdefgh'
PRINT @s
-- prints: abcde
GO
CREATE TABLE T (id int NOT NULL PRIMARY KEY, name varchar(20) NULL)
INSERT INTO T VALUES (1, 'one')
INSERT INTO T VALUES (2, 'two')
DECLARE @n int, @name varchar(20)
SELECT @n = COUNT(*) FROM T
PRINT @n
-- prints: 2
SELECT @name = name FROM T WHERE id = 2
PRINT @name
-- prints: two
SELECT @name = name FROM T WHERE id = 99
PRINT @name
-- prints: two
SELECT @n = id, @name = name FROM T ORDER BY id DESC
PRINT @name
-- prints: one
GO
-- Variables end with their batch; the whole batch is refused before it runs.
PRINT 'not run'
PRINT @n
-- error 137: Must declare the variable '@n'.
GO
DECLARE @a int
DECLARE @a int
-- error 134: The variable name '@a' has already been declared. Variable names must be unique within a query batch or stored procedure.
GO
SET @nothing = 1
-- error 137: Must declare the variable '@nothing'.
GO
DECLARE @x int
SELECT @x = id, name FROM T
-- error 141: A SELECT statement that assigns a value to a variable must not be combined with data-retrieval operations.
GO
-- Definitions in a loop run at every turn, each from what it was parsed into.
DECLARE @i int
SET @i = 0
WHILE @i < 3
BEGIN
    IF @i > 0 DROP TABLE Again
    CREATE TABLE Again (a int NOT NULL CONSTRAINT PK_Again PRIMARY KEY, b varchar(5) NULL)
    CREATE UNIQUE INDEX IX_Again ON Again (b)
    ALTER TABLE Again ADD CONSTRAINT DF_Again DEFAULT ('x') FOR b
    SET @i = @i + 1
END
INSERT INTO Again (a) VALUES (1)
PRINT (SELECT b FROM Again WHERE a = 1)
-- prints: x
PRINT @i
-- prints: 3
GO
INSERT INTO Again (a) VALUES (2)
-- error 2601: Cannot insert duplicate key row in object 'Again' with unique index 'IX_Again'.
