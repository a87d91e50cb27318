-- Defaults, identity and timestamp fill the columns an INSERT leaves out.
CREATE TABLE T (id int IDENTITY(10, 5) NOT NULL, q int NOT NULL CONSTRAINT DF_q DEFAULT ((2) + 3),
    s varchar(9) NULL DEFAULT ('x'), d datetime NOT NULL DEFAULT (getdate()), g uniqueidentifier NULL DEFAULT (newid()),
    n int NULL, ts timestamp)
INSERT INTO T (n) VALUES (1)
INSERT INTO T (n) VALUES (2)
PRINT (SELECT id FROM T WHERE n = 1)
-- prints: 10
PRINT (SELECT id FROM T WHERE n = 2)
-- prints: 15
PRINT (SELECT q FROM T WHERE n = 1)
-- prints: 5
PRINT (SELECT s FROM T WHERE n = 1)
-- prints: x
PRINT (SELECT COUNT(*) FROM T WHERE d IS NOT NULL)
-- prints: 2
PRINT (SELECT LEN(CONVERT(varchar(40), g)) FROM T WHERE n = 1)
-- prints: 36
-- each row gets its own timestamp
PRINT (SELECT COUNT(*) FROM T a JOIN T b ON a.ts = b.ts)
-- prints: 2
-- explicit identity values are kept and the next one continues after the largest
SET IDENTITY_INSERT T ON
INSERT INTO T (id, n) VALUES (100, 3)
SET IDENTITY_INSERT T OFF
INSERT INTO T (n) VALUES (4)
PRINT (SELECT id FROM T WHERE n = 3)
-- prints: 100
PRINT (SELECT id FROM T WHERE n = 4)
-- prints: 105
GO
