-- ALTER TABLE: columns added, dropped and changed; constraints added and dropped.
CREATE TABLE T (id int NOT NULL CONSTRAINT PK_T PRIMARY KEY, name varchar(10) NULL, amount varchar(12) NULL)
INSERT INTO T (id, name, amount) VALUES (1, 'one', '12.50')
INSERT INTO T (id, name, amount) VALUES (2, NULL, NULL)
ALTER TABLE T ADD note varchar(20) NULL, flag bit NOT NULL CONSTRAINT DF_T_flag DEFAULT (1)
PRINT (SELECT COUNT(*) FROM T WHERE note IS NULL AND flag = 1)
-- prints: 2
ALTER TABLE T ADD seq int IDENTITY(10, 5) NOT NULL
PRINT (SELECT seq FROM T WHERE id = 2)
-- prints: 15
ALTER TABLE T ADD since datetime NULL CONSTRAINT DF_T_since DEFAULT ('2004-01-01') WITH VALUES
PRINT (SELECT COUNT(*) FROM T WHERE since = '2004-01-01')
-- prints: 2
INSERT INTO T (id) VALUES (3)
PRINT (SELECT flag FROM T WHERE id = 3)
-- prints: 1
GO
ALTER TABLE T ADD must int NOT NULL
-- error 4901: ALTER TABLE only allows columns to be added that can contain nulls, or have a DEFAULT definition specified, or the column being added is an identity or timestamp column, or alternatively if none of the previous conditions are satisfied the table must be empty to allow addition of this column. Column 'must' cannot be added to non-empty table 'T' because it does not satisfy these conditions.
GO
ALTER TABLE T ADD NAME int NULL
-- error 2705: Column names in each table must be unique. Column name 'NAME' in table 'T' is specified more than once.
GO
ALTER TABLE Missing ADD x int NULL
-- error 4902: Cannot alter table 'Missing' because this table does not exist in database 'D'.
GO
-- ALTER COLUMN converts what is stored
ALTER TABLE T ALTER COLUMN amount numeric(10, 2) NULL
PRINT (SELECT amount * 2 FROM T WHERE id = 1)
-- prints: 25.00
ALTER TABLE T ALTER COLUMN name varchar(20) NOT NULL
-- error 515: Cannot insert the value NULL into column 'name', table 'D.dbo.T'; column does not allow nulls. UPDATE fails.
GO
ALTER TABLE T ALTER COLUMN name char(2) NULL
-- error 8152: String or binary data would be truncated.
GO
UPDATE T SET name = 'x'
ALTER TABLE T ALTER COLUMN name int NULL
-- error 245: Syntax error converting the varchar value 'x' to a column of data type int.
GO
ALTER TABLE T ALTER COLUMN id bigint NOT NULL
-- error 5074: The object 'PK_T' is dependent on column 'id'.
GO
ALTER TABLE T ALTER COLUMN nothing int NULL
-- error 4924: ALTER TABLE ALTER COLUMN failed because column 'nothing' does not exist in table 'T'.
GO
-- DROP COLUMN takes the values with it
ALTER TABLE T DROP COLUMN note, since
-- error 5074: The object 'DF_T_since' is dependent on column 'since'.
GO
ALTER TABLE T DROP CONSTRAINT DF_T_since
ALTER TABLE T DROP COLUMN note, since
INSERT INTO T (id, name, amount) VALUES (4, 'four', 4)
PRINT (SELECT name FROM T WHERE id = 4)
-- prints: four
GO
ALTER TABLE T DROP COLUMN gone
-- error 4924: ALTER TABLE DROP COLUMN failed because column 'gone' does not exist in table 'T'.
GO
CREATE TABLE One (only int NULL)
ALTER TABLE One DROP COLUMN only
-- error 4923: ALTER TABLE DROP COLUMN failed because 'only' is the only data column in table 'One'. A table must have at least one data column.
GO
-- constraints
ALTER TABLE T ADD CONSTRAINT UQ_T_name UNIQUE (name)
-- error 1505: CREATE UNIQUE INDEX terminated because a duplicate key was found for index 'UQ_T_name'.
GO
ALTER TABLE T ADD CONSTRAINT CK_T_id CHECK (id > 0), CONSTRAINT UQ_T_seq UNIQUE NONCLUSTERED (seq)
INSERT INTO T (id, name) VALUES (5, 'five')
ALTER TABLE T DROP CONSTRAINT UQ_T_seq
ALTER TABLE T DROP CONSTRAINT CK_T_id
ALTER TABLE T DROP CONSTRAINT CK_T_id
-- error 3728: 'CK_T_id' is not a constraint.
GO
CREATE TABLE Ref (t int NULL CONSTRAINT FK_Ref_T REFERENCES T (id))
ALTER TABLE T DROP CONSTRAINT PK_T
-- error 3725: The constraint 'PK_T' is being referenced by table 'Ref', foreign key constraint 'FK_Ref_T'.
GO
ALTER TABLE T DROP COLUMN id
-- error 5074: The object 'PK_T' is dependent on column 'id'.
GO
ALTER TABLE Ref DROP CONSTRAINT FK_Ref_T
ALTER TABLE T DROP CONSTRAINT PK_T
ALTER TABLE T DROP COLUMN id
PRINT (SELECT COUNT(*) FROM T)
-- prints: 5
GO
