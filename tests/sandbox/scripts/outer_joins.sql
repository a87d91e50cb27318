-- LEFT and RIGHT [OUTER] JOIN of two tables: the rows of the outer side without a match get NULLs.
CREATE TABLE Customers (id int NOT NULL PRIMARY KEY, name varchar(20) NOT NULL)
CREATE TABLE Orders (id int NOT NULL PRIMARY KEY, customer int NULL, total money NOT NULL)
INSERT INTO Customers VALUES (1, 'Ann')
INSERT INTO Customers VALUES (2, 'Bob')
INSERT INTO Customers VALUES (3, 'Cy')
INSERT INTO Orders VALUES (10, 1, $5)
INSERT INTO Orders VALUES (11, 1, $7)
INSERT INTO Orders VALUES (12, NULL, $1)
PRINT (SELECT COUNT(*) FROM Customers c LEFT JOIN Orders o ON o.customer = c.id)
-- prints: 4
PRINT (SELECT COUNT(*) FROM Customers c LEFT OUTER JOIN Orders o ON o.customer = c.id WHERE o.id IS NULL)
-- prints: 2
PRINT (SELECT COUNT(o.id) FROM Customers c LEFT JOIN Orders o ON o.customer = c.id)
-- prints: 2
PRINT (SELECT TOP 1 c.name FROM Customers c LEFT JOIN Orders o ON o.customer = c.id WHERE o.id IS NULL ORDER BY c.name DESC)
-- prints: Cy
PRINT (SELECT COUNT(*) FROM Customers c RIGHT JOIN Orders o ON o.customer = c.id)
-- prints: 3
PRINT (SELECT o.id FROM Customers c RIGHT OUTER JOIN Orders o ON o.customer = c.id WHERE c.id IS NULL)
-- prints: 12
-- ON decides the match, WHERE filters what the join made
PRINT (SELECT COUNT(*) FROM Customers c LEFT JOIN Orders o ON o.customer = c.id AND o.total > $6)
-- prints: 3
PRINT (SELECT COUNT(*) FROM Customers c LEFT JOIN Orders o ON o.customer = c.id WHERE o.total > $6)
-- prints: 1
DECLARE @n varchar(20)
SELECT @n = ISNULL(CONVERT(varchar(9), o.id), 'none') FROM Customers c LEFT JOIN Orders o ON o.customer = c.id WHERE c.id = 2
PRINT @n
-- prints: none
GO
SELECT * FROM Customers LEFT JOIN Orders
-- error 170: Incorrect syntax near 'Orders'.
GO
SELECT * FROM Customers c LEFT Orders o ON 1 = 1
-- error 170: Incorrect syntax near 'Orders'.
GO
