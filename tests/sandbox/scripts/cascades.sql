-- ON UPDATE CASCADE hands a changed key on to the rows that reference it; NO ACTION refuses the change.
CREATE TABLE Region (code char(2) NOT NULL CONSTRAINT PK_Region PRIMARY KEY, name varchar(20) NULL)
CREATE TABLE Shop (id int NOT NULL CONSTRAINT PK_Shop PRIMARY KEY,
    region char(2) NULL CONSTRAINT FK_Shop_Region REFERENCES Region (code) ON UPDATE CASCADE ON DELETE CASCADE)
CREATE TABLE Sale (id int NOT NULL, shop int NOT NULL, region char(2) NULL,
    CONSTRAINT FK_Sale_Shop FOREIGN KEY (shop) REFERENCES Shop (id) ON UPDATE CASCADE,
    CONSTRAINT FK_Sale_Region FOREIGN KEY (region) REFERENCES Region (code))
INSERT INTO Region VALUES ('NO', 'North')
INSERT INTO Region VALUES ('SO', 'South')
INSERT INTO Shop VALUES (1, 'NO')
INSERT INTO Shop VALUES (2, 'NO')
INSERT INTO Shop VALUES (3, 'SO')
INSERT INTO Sale VALUES (10, 1, NULL)
INSERT INTO Sale VALUES (11, 3, 'SO')
UPDATE Region SET code = 'NE' WHERE code = 'NO'
PRINT (SELECT COUNT(*) FROM Shop WHERE region = 'NE')
-- prints: 2
-- through two levels: the shop's new id reaches its sales
UPDATE Shop SET id = id + 100
PRINT (SELECT shop FROM Sale WHERE id = 10)
-- prints: 101
PRINT (SELECT COUNT(*) FROM Sale s JOIN Shop p ON p.id = s.shop)
-- prints: 2
GO
-- keys that trade places are handed on row by row
UPDATE Shop SET id = 204 - id WHERE id IN (101, 103)
PRINT (SELECT shop FROM Sale WHERE id = 10)
-- prints: 103
PRINT (SELECT shop FROM Sale WHERE id = 11)
-- prints: 101
GO
-- a key without a cascade still refuses
UPDATE Region SET code = 'SX' WHERE code = 'SO'
-- error 547: The UPDATE statement conflicted with the REFERENCE constraint "FK_Sale_Region". The conflict occurred in database "D", table "dbo.Sale", column 'region'.
GO
PRINT (SELECT COUNT(*) FROM Shop WHERE region = 'SO')
-- prints: 1
GO
-- ON DELETE CASCADE: the shops of the region go, unless a key without a cascade holds one
DELETE FROM Region WHERE code = 'NE'
-- error 547: The DELETE statement conflicted with the REFERENCE constraint "FK_Sale_Shop". The conflict occurred in database "D", table "dbo.Sale", column 'shop'.
GO
PRINT (SELECT COUNT(*) FROM Shop)
-- prints: 3
DELETE FROM Sale WHERE shop = 103
DELETE FROM Region WHERE code = 'NE'
PRINT (SELECT COUNT(*) FROM Shop)
-- prints: 1
GO
-- SQL Server 2000 knows CASCADE and NO ACTION only
CREATE TABLE Other (r char(2) NULL REFERENCES Region (code) ON DELETE SET NULL)
-- error 170: Incorrect syntax near 'SET'.
GO
-- a table's own key cannot cascade
CREATE TABLE Node (id int NOT NULL PRIMARY KEY, up int NULL CONSTRAINT FK_Node_Node REFERENCES Node (id) ON DELETE CASCADE)
-- error 1785: Introducing FOREIGN KEY constraint 'FK_Node_Node' on table 'Node' may cause cycles or multiple cascade paths. Specify ON DELETE NO ACTION or ON UPDATE NO ACTION, or modify other FOREIGN KEY constraints.
GO
CREATE TABLE Node (id int NOT NULL PRIMARY KEY, up int NULL)
ALTER TABLE Node ADD CONSTRAINT FK_Node_Node FOREIGN KEY (up) REFERENCES Node (id) ON UPDATE CASCADE
-- error 1785: Introducing FOREIGN KEY constraint 'FK_Node_Node' on table 'Node' may cause cycles or multiple cascade paths. Specify ON DELETE NO ACTION or ON UPDATE NO ACTION, or modify other FOREIGN KEY constraints.
GO
