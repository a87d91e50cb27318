-- UPDATE and DELETE with a FROM clause that joins another table.
CREATE TABLE Customers (id int NOT NULL PRIMARY KEY, name varchar(20) NOT NULL, orders int NULL, vip bit NULL)
CREATE TABLE Orders (id int NOT NULL PRIMARY KEY, customer int NOT NULL, total money NOT NULL)
INSERT INTO Customers VALUES (1, 'Ann', NULL, 0)
INSERT INTO Customers VALUES (2, 'Bob', NULL, 0)
INSERT INTO Customers VALUES (3, 'Cy', NULL, 0)
INSERT INTO Orders VALUES (10, 1, $5)
INSERT INTO Orders VALUES (11, 1, $7)
INSERT INTO Orders VALUES (12, 2, $1)
GO
-- a row the join reaches twice is changed once, by its first pair
UPDATE Customers SET orders = o.id FROM Customers c JOIN Orders o ON o.customer = c.id WHERE o.total > $2
PRINT (SELECT orders FROM Customers WHERE id = 1)
-- prints: 10
PRINT ISNULL(CONVERT(varchar(9), (SELECT orders FROM Customers WHERE id = 2)), 'untouched')
-- prints: untouched
-- the target named by its alias, the other table first
UPDATE c SET vip = 1 FROM Orders o INNER JOIN Customers c ON c.id = o.customer WHERE o.id = 12
PRINT (SELECT name FROM Customers WHERE vip = 1)
-- prints: Bob
-- FROM the other table alone: the target joins it through WHERE
UPDATE Customers SET orders = 0 FROM Orders WHERE Orders.customer = Customers.id AND Orders.total < $2
PRINT (SELECT orders FROM Customers WHERE id = 2)
-- prints: 0
-- LEFT JOIN reaches the rows without a match too
UPDATE c SET orders = ISNULL(o.id, -1) FROM Customers c LEFT OUTER JOIN Orders o ON o.customer = c.id AND o.id > 10
PRINT (SELECT orders FROM Customers WHERE id = 3)
-- prints: -1
PRINT (SELECT orders FROM Customers WHERE id = 1)
-- prints: 11
GO
UPDATE Customers SET name = NULL FROM Customers c JOIN Orders o ON o.customer = c.id
-- error 515: Cannot insert the value NULL into column 'name', table 'D.dbo.Customers'; column does not allow nulls. UPDATE fails.
GO
UPDATE c SET orders = id FROM Customers c JOIN Orders o ON o.customer = c.id
-- error 209: Ambiguous column name 'id'.
GO
UPDATE c SET orders = 1 FROM Customers c JOIN Orders o ON o.customer = x.id
-- error 107: The column prefix 'x' does not match with a table name or alias name used in the query.
GO
UPDATE Customers SET orders = 1 FROM Customers a JOIN Customers b ON a.id = b.id
-- error 8154: The table 'Customers' is ambiguous.
GO
UPDATE Customers SET orders = 1 FROM Orders o JOIN Missing m ON 1 = 1
-- error 50000: UPDATE of a table that is not one of the two tables of its FROM clause is not supported by the sandbox server: 'Customers'.
GO
UPDATE Customers SET orders = 1 FROM Customers c JOIN Missing m ON 1 = 1
-- error 208: Invalid object name 'Missing'.
GO
-- DELETE: the target's rows the join reaches
DELETE o FROM Orders o JOIN Customers c ON c.id = o.customer WHERE c.name = 'Ann' AND o.total > $6
PRINT (SELECT COUNT(*) FROM Orders)
-- prints: 2
DELETE FROM Orders FROM Customers c WHERE c.id = Orders.customer AND c.vip = 1
PRINT (SELECT COUNT(*) FROM Orders)
-- prints: 1
DELETE Customers FROM Customers c LEFT JOIN Orders o ON o.customer = c.id WHERE o.id IS NULL
PRINT (SELECT name FROM Customers)
-- prints: Ann
GO
-- keys hold as for a plain DELETE
CREATE TABLE Lines (o int NOT NULL CONSTRAINT FK_Lines_Orders REFERENCES Orders (id))
INSERT INTO Lines VALUES (10)
DELETE o FROM Orders o JOIN Customers c ON c.id = o.customer
-- error 547: The DELETE statement conflicted with the REFERENCE constraint "FK_Lines_Orders". The conflict occurred in database "D", table "dbo.Lines", column 'o'.
GO
