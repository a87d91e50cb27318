-- CONVERT as SQL Server does it, each result stored in a column of the given type.
CREATE TABLE V (k int NOT NULL, c4 char(4) NULL, c2 char(2) NULL, vc varchar(10) NULL, n51 numeric(5,1) NULL,
    n124 numeric(12,4) NULL, i int NULL, vc20 varchar(20) NULL, m money NULL, d datetime NULL, c5 char(5) NULL,
    b bit NULL, g uniqueidentifier NULL, vc5 varchar(5) NULL, nv nvarchar(9) NULL, n91 numeric(9,1) NULL)
INSERT INTO V (k, c4) VALUES (1, CONVERT(char(4), 1234))
PRINT (SELECT c4 FROM V WHERE k = 1)
-- prints: 1234
-- a number too wide for the characters becomes '*'
INSERT INTO V (k, c2) VALUES (2, CONVERT(char(2), 123))
PRINT '[' + (SELECT c2 FROM V WHERE k = 2) + ']'
-- prints: [* ]
INSERT INTO V (k, vc) VALUES (3, CONVERT(varchar(3), 'abcdef'))
PRINT (SELECT vc FROM V WHERE k = 3)
-- prints: abc
INSERT INTO V (k, n51) VALUES (4, CONVERT(numeric(5,1), 1.25))
INSERT INTO V (k, n51) VALUES (5, CONVERT(numeric(5,1), -1.25))
PRINT (SELECT n51 FROM V WHERE k = 4)
-- prints: 1.3
PRINT (SELECT n51 FROM V WHERE k = 5)
-- prints: -1.3
INSERT INTO V (k, n124) VALUES (6, CONVERT(numeric(12,4), 12.5))
PRINT (SELECT n124 FROM V WHERE k = 6)
-- prints: 12.5000
INSERT INTO V (k, i) VALUES (7, CONVERT(int, ' 42 '))
INSERT INTO V (k, i) VALUES (8, CONVERT(int, 7.9))
PRINT (SELECT i FROM V WHERE k = 7)
-- prints: 42
PRINT (SELECT i FROM V WHERE k = 8)
-- prints: 7
INSERT INTO V (k, vc20) VALUES (9, CONVERT(varchar(20), 12.50))
PRINT (SELECT vc20 FROM V WHERE k = 9)
-- prints: 12.50
INSERT INTO V (k, m) VALUES (10, CONVERT(money, '3.14159'))
PRINT (SELECT m FROM V WHERE k = 10)
-- prints: 3.14
INSERT INTO V (k, d) VALUES (11, CONVERT(datetime, '20040102 03:04:05.123'))
PRINT (SELECT d FROM V WHERE k = 11)
-- prints: Jan  2 2004  3:04AM
INSERT INTO V (k, c5) VALUES (12, CONVERT(char(5), 'ab'))
PRINT '[' + (SELECT c5 FROM V WHERE k = 12) + ']'
-- prints: [ab   ]
INSERT INTO V (k, b) VALUES (13, CONVERT(bit, 5))
PRINT (SELECT b FROM V WHERE k = 13)
-- prints: 1
INSERT INTO V (k, g) VALUES (14, CONVERT(uniqueidentifier, '6f9619ff-8b86-d011-b42d-00c04fc964ff'))
PRINT (SELECT g FROM V WHERE k = 14)
-- prints: 6F9619FF-8B86-D011-B42D-00C04FC964FF
INSERT INTO V (k, vc5) VALUES (15, 'a' + CHAR(13) + CHAR(10) + 'b')
PRINT (SELECT COUNT(*) FROM V WHERE k = 15 AND CONVERT(varbinary(9), vc5) = 0x610D0A62)
-- prints: 1
GO
INSERT INTO V (k, nv) VALUES (16, CONVERT(nvarchar(2), 123))
-- error 8115: Arithmetic overflow error converting expression to data type nvarchar.
GO
INSERT INTO V (k, n91) VALUES (17, CONVERT(numeric(3,1), 123.4))
-- error 8115: Arithmetic overflow error converting numeric to data type numeric.
GO
INSERT INTO V (k, i) VALUES (18, CONVERT(int, 'x1'))
-- error 245: Syntax error converting the varchar value 'x1' to a column of data type int.
GO
INSERT INTO V (k, d) VALUES (19, CONVERT(datetime, 'never'))
-- error 241: Syntax error converting datetime from character string.
GO
