-- Inner joins of two tables: JOIN ... ON and a list of two tables with WHERE.
CREATE TABLE Customers (id int NOT NULL PRIMARY KEY, name varchar(20) NOT NULL)
CREATE TABLE Orders (id int NOT NULL PRIMARY KEY, customer int NOT NULL, total money NOT NULL)
INSERT INTO Customers VALUES (1, 'Ann')
INSERT INTO Customers VALUES (2, 'Bob')
INSERT INTO Customers VALUES (3, 'Cy')
INSERT INTO Orders VALUES (10, 1, $5)
INSERT INTO Orders VALUES (11, 1, $7)
INSERT INTO Orders VALUES (12, 2, $1)
PRINT (SELECT COUNT(*) FROM Customers c JOIN Orders o ON o.customer = c.id)
-- prints: 3
PRINT (SELECT COUNT(*) FROM Customers c INNER JOIN Orders o ON o.customer = c.id WHERE c.name = 'Ann')
-- prints: 2
PRINT (SELECT COUNT(*) FROM Customers, Orders WHERE Orders.customer = Customers.id AND total > $2)
-- prints: 2
PRINT (SELECT TOP 1 name FROM Customers AS c JOIN Orders AS o ON customer = c.id ORDER BY total DESC)
-- prints: Ann
DECLARE @n varchar(20)
SELECT @n = c.name FROM Orders o JOIN Customers c ON c.id = o.customer WHERE o.id = 12
PRINT @n
-- prints: Bob
GO
SELECT id FROM Customers c JOIN Orders o ON o.customer = c.id
-- error 209: Ambiguous column name 'id'.
GO
SELECT x.id FROM Customers c JOIN Orders o ON o.customer = c.id
-- error 107: The column prefix 'x' does not match with a table name or alias name used in the query.
GO
SELECT * FROM Customers JOIN Customers ON 1 = 1
-- error 1013: Tables or functions 'Customers' and 'Customers' have the same exposed names. Use correlation names to distinguish them.
GO
SELECT * FROM Customers c JOIN Missing m ON 1 = 1
-- error 208: Invalid object name 'Missing'.
GO
