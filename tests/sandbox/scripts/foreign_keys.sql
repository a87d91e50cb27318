-- FOREIGN KEY constraints hold on INSERT, UPDATE, DELETE and DROP TABLE.
CREATE TABLE Parent (id int NOT NULL CONSTRAINT PK_Parent PRIMARY KEY)
CREATE TABLE Child (cid int NOT NULL PRIMARY KEY, p int NULL CONSTRAINT FK_Child_Parent REFERENCES Parent (id))
INSERT INTO Parent VALUES (1)
INSERT INTO Parent VALUES (2)
INSERT INTO Child VALUES (10, 1)
-- a NULL references nothing
INSERT INTO Child VALUES (11, NULL)
-- a parent row nobody references may go or change
DELETE FROM Parent WHERE id = 2
UPDATE Parent SET id = 1 WHERE id = 1
GO
INSERT INTO Child VALUES (12, 2)
-- error 547: The INSERT statement conflicted with the FOREIGN KEY constraint "FK_Child_Parent". The conflict occurred in database "D", table "dbo.Parent", column 'id'.
GO
UPDATE Child SET p = 3 WHERE cid = 10
-- error 547: The UPDATE statement conflicted with the FOREIGN KEY constraint "FK_Child_Parent". The conflict occurred in database "D", table "dbo.Parent", column 'id'.
GO
DELETE FROM Parent WHERE id = 1
-- error 547: The DELETE statement conflicted with the REFERENCE constraint "FK_Child_Parent". The conflict occurred in database "D", table "dbo.Child", column 'p'.
GO
UPDATE Parent SET id = 5
-- error 547: The UPDATE statement conflicted with the REFERENCE constraint "FK_Child_Parent". The conflict occurred in database "D", table "dbo.Child", column 'p'.
GO
-- a key switched off is not enforced
ALTER TABLE Child NOCHECK CONSTRAINT FK_Child_Parent
INSERT INTO Child VALUES (12, 2)
ALTER TABLE Child CHECK CONSTRAINT FK_Child_Parent
DELETE FROM Child WHERE cid = 12
GO
-- the parent's keys as they stand at each statement: added, changed, rolled back
INSERT INTO Parent VALUES (7)
INSERT INTO Child VALUES (13, 7)
DELETE FROM Child WHERE cid = 13
UPDATE Parent SET id = 8 WHERE id = 7
INSERT INTO Child VALUES (13, 8)
DELETE FROM Child WHERE cid = 13
BEGIN TRANSACTION
INSERT INTO Parent VALUES (9)
ROLLBACK
INSERT INTO Child VALUES (14, 9)
-- error 547: The INSERT statement conflicted with the FOREIGN KEY constraint "FK_Child_Parent". The conflict occurred in database "D", table "dbo.Parent", column 'id'.
GO
INSERT INTO Child VALUES (14, 7)
-- error 547: The INSERT statement conflicted with the FOREIGN KEY constraint "FK_Child_Parent". The conflict occurred in database "D", table "dbo.Parent", column 'id'.
GO
DELETE FROM Parent WHERE id = 8
GO
-- a key of two columns names no column
CREATE TABLE Pair (a int NOT NULL, b int NOT NULL, CONSTRAINT PK_Pair PRIMARY KEY (a, b))
CREATE TABLE PairRef (a int NULL, b int NULL, CONSTRAINT FK_PairRef_Pair FOREIGN KEY (a, b) REFERENCES Pair (a, b))
INSERT INTO Pair VALUES (1, 1)
INSERT INTO PairRef VALUES (1, 1)
INSERT INTO PairRef VALUES (1, NULL)
INSERT INTO PairRef VALUES (1, 2)
-- error 547: The INSERT statement conflicted with the FOREIGN KEY constraint "FK_PairRef_Pair". The conflict occurred in database "D", table "dbo.Pair".
GO
-- ON DELETE CASCADE takes the referencing rows along
CREATE TABLE Line (lid int NOT NULL, p int NOT NULL CONSTRAINT FK_Line_Parent REFERENCES Parent (id) ON DELETE CASCADE)
INSERT INTO Line VALUES (1, 1)
INSERT INTO Line VALUES (2, 1)
DELETE FROM Child
DELETE FROM Parent
PRINT (SELECT COUNT(*) FROM Line)
-- prints: 0
GO
-- a table that refers to itself
CREATE TABLE Node (id int NOT NULL PRIMARY KEY, up int NULL CONSTRAINT FK_Node_Node REFERENCES Node (id))
INSERT INTO Node VALUES (1, NULL)
INSERT INTO Node VALUES (2, 1)
INSERT INTO Node SELECT 3, 2
DELETE FROM Node WHERE id = 1
-- error 547: The DELETE statement conflicted with the REFERENCE constraint "FK_Node_Node". The conflict occurred in database "D", table "dbo.Node", column 'up'.
GO
DELETE FROM Node WHERE id = 3
DELETE FROM Node WHERE id >= 2
DELETE FROM Node
GO
DROP TABLE Parent
-- error 3726: Could not drop object 'Parent' because it is referenced by a FOREIGN KEY constraint.
GO
