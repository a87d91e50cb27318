-- UPDATE ... SET ... [FROM] [WHERE] and DELETE with WHERE.
CREATE TABLE T (id int NOT NULL CONSTRAINT PK_T PRIMARY KEY, name varchar(10) NOT NULL, n int NULL)
INSERT INTO T VALUES (1, 'a', 10)
INSERT INTO T VALUES (2, 'b', 20)
INSERT INTO T VALUES (3, 'c', NULL)
UPDATE T SET n = n + 1, name = name + 'x' WHERE id <= 2
PRINT (SELECT name FROM T WHERE id = 2)
-- prints: bx
PRINT (SELECT n FROM T WHERE id = 1)
-- prints: 11
-- every SET sees the row as it was
UPDATE T SET n = id, id = id + 10
PRINT (SELECT n FROM T WHERE id = 13)
-- prints: 3
UPDATE x SET n = 5 FROM T x WHERE x.id = 13
UPDATE T SET n = 6 FROM T WHERE id = 11
PRINT (SELECT COUNT(*) FROM T WHERE n >= 5)
-- prints: 2
GO
UPDATE T SET id = 11 WHERE id = 12
-- error 2627: Violation of PRIMARY KEY constraint 'PK_T'. Cannot insert duplicate key in object 'T'.
GO
UPDATE T SET name = NULL WHERE id = 11
-- error 515: Cannot insert the value NULL into column 'name', table 'D.dbo.T'; column does not allow nulls. UPDATE fails.
GO
UPDATE T SET name = 'much too long' WHERE id = 11
-- error 8152: String or binary data would be truncated.
GO
-- a failed statement changes nothing
PRINT (SELECT name FROM T WHERE id = 11)
-- prints: ax
GO
UPDATE T SET missing = 1
-- error 207: Invalid column name 'missing'.
GO
UPDATE Nowhere SET a = 1
-- error 208: Invalid object name 'Nowhere'.
GO
DELETE FROM T WHERE n = 5
DELETE T WHERE id = 11
PRINT (SELECT COUNT(*) FROM T)
-- prints: 1
DELETE FROM T
PRINT (SELECT COUNT(*) FROM T)
-- prints: 0
GO
CREATE TABLE I (id int IDENTITY(1, 1) NOT NULL, v int NULL CONSTRAINT DF_I_v DEFAULT (7))
INSERT INTO I (v) VALUES (1)
UPDATE I SET v = DEFAULT
PRINT (SELECT v FROM I)
-- prints: 7
UPDATE I SET id = 5
-- error 8102: Cannot update identity column 'id'.
GO
