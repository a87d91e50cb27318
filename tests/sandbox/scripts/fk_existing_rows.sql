-- A foreign key added to a table with rows checks them, unless WITH NOCHECK; WITH CHECK CHECK CONSTRAINT checks again.
CREATE TABLE P (id int NOT NULL CONSTRAINT PK_P PRIMARY KEY)
CREATE TABLE C (cid int NOT NULL, p int NULL)
INSERT INTO P VALUES (1)
INSERT INTO C VALUES (1, 1)
INSERT INTO C VALUES (2, NULL)
INSERT INTO C VALUES (3, 2)
GO
ALTER TABLE C ADD CONSTRAINT FK_C_P FOREIGN KEY (p) REFERENCES P (id)
-- error 547: The ALTER TABLE statement conflicted with the FOREIGN KEY constraint "FK_C_P". The conflict occurred in database "D", table "dbo.P", column 'id'.
GO
ALTER TABLE C WITH CHECK ADD CONSTRAINT FK_C_P FOREIGN KEY (p) REFERENCES P (id)
-- error 547: The ALTER TABLE statement conflicted with the FOREIGN KEY constraint "FK_C_P". The conflict occurred in database "D", table "dbo.P", column 'id'.
GO
-- the key that failed was not added
PRINT ISNULL(CONVERT(varchar(12), OBJECT_ID('FK_C_P')), 'none')
-- prints: none
ALTER TABLE C WITH NOCHECK ADD CONSTRAINT FK_C_P FOREIGN KEY (p) REFERENCES P (id)
PRINT OBJECTPROPERTY(OBJECT_ID('FK_C_P'), 'CnstIsNotTrusted')
-- prints: 1
PRINT OBJECTPROPERTY(OBJECT_ID('FK_C_P'), 'CnstIsDisabled')
-- prints: 0
-- the key holds for new rows all the same
INSERT INTO C VALUES (4, 3)
-- error 547: The INSERT statement conflicted with the FOREIGN KEY constraint "FK_C_P". The conflict occurred in database "D", table "dbo.P", column 'id'.
GO
-- an UPDATE checks the keys over the columns it sets: the row that breaks
-- the key may change elsewhere, not move to another missing parent
UPDATE C SET cid = cid + 10 WHERE cid = 3
PRINT (SELECT cid FROM C WHERE p = 2)
-- prints: 13
UPDATE C SET p = 4 WHERE cid = 13
-- error 547: The UPDATE statement conflicted with the FOREIGN KEY constraint "FK_C_P". The conflict occurred in database "D", table "dbo.P", column 'id'.
GO
UPDATE C SET cid = cid - 10 WHERE cid = 13
GO
ALTER TABLE C WITH CHECK CHECK CONSTRAINT FK_C_P
-- error 547: The ALTER TABLE statement conflicted with the FOREIGN KEY constraint "FK_C_P". The conflict occurred in database "D", table "dbo.P", column 'id'.
GO
-- without WITH CHECK, CHECK CONSTRAINT enables the key without a look at the rows
ALTER TABLE C NOCHECK CONSTRAINT FK_C_P
PRINT OBJECTPROPERTY(OBJECT_ID('FK_C_P'), 'CnstIsDisabled')
-- prints: 1
ALTER TABLE C CHECK CONSTRAINT FK_C_P
PRINT OBJECTPROPERTY(OBJECT_ID('FK_C_P'), 'CnstIsDisabled')
-- prints: 0
PRINT OBJECTPROPERTY(OBJECT_ID('FK_C_P'), 'CnstIsNotTrusted')
-- prints: 1
-- once the rows fit, WITH CHECK trusts the key again
INSERT INTO P VALUES (2)
ALTER TABLE C WITH CHECK CHECK CONSTRAINT ALL
PRINT OBJECTPROPERTY(OBJECT_ID('FK_C_P'), 'CnstIsNotTrusted')
-- prints: 0
DELETE FROM P WHERE id = 2
-- error 547: The DELETE statement conflicted with the REFERENCE constraint "FK_C_P". The conflict occurred in database "D", table "dbo.C", column 'p'.
GO
-- a key of two columns added over rows that break it names no column
CREATE TABLE Pair (a int NOT NULL, b int NOT NULL, CONSTRAINT PK_Pair PRIMARY KEY (a, b))
CREATE TABLE PairRef (a int NULL, b int NULL)
INSERT INTO Pair VALUES (1, 1)
INSERT INTO PairRef VALUES (1, 1)
INSERT INTO PairRef VALUES (2, NULL)
ALTER TABLE PairRef ADD CONSTRAINT FK_PairRef_Pair FOREIGN KEY (a, b) REFERENCES Pair (a, b)
INSERT INTO PairRef VALUES (1, 2)
-- error 547: The INSERT statement conflicted with the FOREIGN KEY constraint "FK_PairRef_Pair". The conflict occurred in database "D", table "dbo.Pair".
GO
ALTER TABLE PairRef DROP CONSTRAINT FK_PairRef_Pair
INSERT INTO PairRef VALUES (1, 2)
ALTER TABLE PairRef ADD CONSTRAINT FK_PairRef_Pair FOREIGN KEY (a, b) REFERENCES Pair (a, b)
-- error 547: The ALTER TABLE statement conflicted with the FOREIGN KEY constraint "FK_PairRef_Pair". The conflict occurred in database "D", table "dbo.Pair".
GO
-- a table that refers to itself: its own rows are the keys
CREATE TABLE Node (id int NOT NULL PRIMARY KEY, up int NULL)
INSERT INTO Node VALUES (1, NULL)
INSERT INTO Node VALUES (2, 1)
ALTER TABLE Node ADD CONSTRAINT FK_Node_Node FOREIGN KEY (up) REFERENCES Node (id)
PRINT OBJECTPROPERTY(OBJECT_ID('FK_Node_Node'), 'CnstIsNotTrusted')
-- prints: 0
GO
-- how each statement leaves a key's flags: disabled, then not trusted
CREATE TABLE P2 (id int NOT NULL CONSTRAINT PK_P2 PRIMARY KEY)
CREATE TABLE C2 (p int NULL)
ALTER TABLE C2 ADD CONSTRAINT FK_Added FOREIGN KEY (p) REFERENCES P2 (id)
ALTER TABLE C2 WITH CHECK ADD CONSTRAINT FK_AddedWithCheck FOREIGN KEY (p) REFERENCES P2 (id)
ALTER TABLE C2 WITH NOCHECK ADD CONSTRAINT FK_AddedWithNoCheck FOREIGN KEY (p) REFERENCES P2 (id)
ALTER TABLE C2 ADD CONSTRAINT FK_Disabled FOREIGN KEY (p) REFERENCES P2 (id)
ALTER TABLE C2 NOCHECK CONSTRAINT FK_Disabled
ALTER TABLE C2 ADD CONSTRAINT FK_Enabled FOREIGN KEY (p) REFERENCES P2 (id)
ALTER TABLE C2 NOCHECK CONSTRAINT FK_Enabled
ALTER TABLE C2 CHECK CONSTRAINT FK_Enabled
ALTER TABLE C2 WITH NOCHECK ADD CONSTRAINT FK_Checked FOREIGN KEY (p) REFERENCES P2 (id)
ALTER TABLE C2 WITH CHECK CHECK CONSTRAINT FK_Checked
PRINT CONVERT(varchar(1), OBJECTPROPERTY(OBJECT_ID('FK_Added'), 'CnstIsDisabled')) + CONVERT(varchar(1), OBJECTPROPERTY(OBJECT_ID('FK_Added'), 'CnstIsNotTrusted'))
-- prints: 00
PRINT CONVERT(varchar(1), OBJECTPROPERTY(OBJECT_ID('FK_AddedWithCheck'), 'CnstIsDisabled')) + CONVERT(varchar(1), OBJECTPROPERTY(OBJECT_ID('FK_AddedWithCheck'), 'CnstIsNotTrusted'))
-- prints: 00
PRINT CONVERT(varchar(1), OBJECTPROPERTY(OBJECT_ID('FK_AddedWithNoCheck'), 'CnstIsDisabled')) + CONVERT(varchar(1), OBJECTPROPERTY(OBJECT_ID('FK_AddedWithNoCheck'), 'CnstIsNotTrusted'))
-- prints: 01
PRINT CONVERT(varchar(1), OBJECTPROPERTY(OBJECT_ID('FK_Disabled'), 'CnstIsDisabled')) + CONVERT(varchar(1), OBJECTPROPERTY(OBJECT_ID('FK_Disabled'), 'CnstIsNotTrusted'))
-- prints: 11
PRINT CONVERT(varchar(1), OBJECTPROPERTY(OBJECT_ID('FK_Enabled'), 'CnstIsDisabled')) + CONVERT(varchar(1), OBJECTPROPERTY(OBJECT_ID('FK_Enabled'), 'CnstIsNotTrusted'))
-- prints: 01
PRINT CONVERT(varchar(1), OBJECTPROPERTY(OBJECT_ID('FK_Checked'), 'CnstIsDisabled')) + CONVERT(varchar(1), OBJECTPROPERTY(OBJECT_ID('FK_Checked'), 'CnstIsNotTrusted'))
-- prints: 00
ALTER TABLE C2 CHECK CONSTRAINT Nothing
-- error 4917: Constraint 'Nothing' does not exist.
GO
