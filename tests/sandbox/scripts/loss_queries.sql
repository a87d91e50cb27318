-- Read-only queries of the kind a check for lost data runs before a rebuild.
CREATE TABLE [dbo].[T] (id int NOT NULL PRIMARY KEY, c varchar(20) NULL, n numeric(10, 2) NULL, s varchar(20) NULL)
INSERT INTO [dbo].[T] (id, c, n, s) VALUES (1, 'weekend only', 2670.51, '12')
INSERT INTO [dbo].[T] (id, c, n, s) VALUES (2, 'short', 12.00, 'abc')
INSERT INTO [dbo].[T] (id, c, n, s) VALUES (3, 'abcde   ', -1500.50, '1e5')
INSERT INTO [dbo].[T] (id, c, n, s) VALUES (4, NULL, NULL, NULL)
INSERT INTO [dbo].[T] (id, c, n, s) VALUES (5, 'sixsix', 999.99, '2020-02-30')
INSERT INTO [dbo].[T] (id, c, n, s) VALUES (6, '', 0, '2020-02-29')
GO
PRINT (SELECT COUNT(*) FROM [dbo].[T])
-- prints: 6
PRINT (SELECT COUNT(*) FROM [dbo].[T] WHERE LEN([c]) > 5)
-- prints: 2
PRINT (SELECT COUNT(c) FROM [dbo].[T])
-- prints: 5
PRINT (SELECT COUNT(*) FROM [dbo].[T] WHERE DATALENGTH([c]) > 5)
-- prints: 3
PRINT (SELECT COUNT(*) FROM [dbo].[T] WHERE [c] IS NULL OR NOT [id] < 6)
-- prints: 2
PRINT (SELECT COUNT(*) FROM [dbo].[T] WHERE [n] IS NOT NULL AND ROUND([n], 0) <> [n])
-- prints: 3
PRINT (SELECT COUNT(*) FROM [dbo].[T] WHERE ABS([n]) >= 1000)
-- prints: 2
PRINT (SELECT COUNT(*) FROM [dbo].[T] WHERE [s] IS NOT NULL AND ISNUMERIC([s]) = 0)
-- prints: 3
PRINT (SELECT COUNT(*) FROM [dbo].[T] WHERE [s] IS NOT NULL AND ISDATE([s]) = 0)
-- prints: 4
PRINT (SELECT COUNT(*) FROM [dbo].[T] WHERE [id] > 100)
-- prints: 0
GO
-- TOP and ORDER BY: NULLs sort first; DESC reverses; TOP (n) also in brackets.
PRINT (SELECT TOP 1 [id] FROM [dbo].[T] WHERE LEN([c]) > 5 ORDER BY [id])
-- prints: 1
PRINT (SELECT TOP 1 [id] FROM [dbo].[T] ORDER BY [n])
-- prints: 4
PRINT (SELECT TOP (1) [id] FROM [dbo].[T] ORDER BY [n] DESC, [id])
-- prints: 1
PRINT (SELECT TOP 1 [c] FROM [dbo].[T] WHERE [c] IS NOT NULL ORDER BY LEN([c]) DESC)
-- prints: weekend only
PRINT (SELECT COUNT(*) FROM [dbo].[T] WHERE [id] IN (SELECT TOP 2 [id] FROM [dbo].[T] WHERE [n] > 0 ORDER BY [n] DESC) AND [id] <> 1)
-- prints: 1
PRINT ISNULL(CONVERT(varchar(9), (SELECT TOP 0 [id] FROM [dbo].[T])), 'none')
-- prints: none
GO
CREATE TABLE Picked (id int NOT NULL)
INSERT INTO Picked (id) SELECT TOP 2 [id] FROM [dbo].[T] WHERE [n] IS NOT NULL ORDER BY [n]
PRINT (SELECT COUNT(*) FROM Picked WHERE id IN (3, 6))
-- prints: 2
PRINT (SELECT COUNT(*) FROM Picked)
-- prints: 2
GO
PRINT (SELECT [id] FROM [dbo].[T] WHERE [n] > 0)
-- error 512: Subquery returned more than 1 value. This is not permitted when the subquery follows =, !=, <, <= , >, >= or when the subquery is used as an expression.
GO
-- CAST and CONVERT to the narrower type, as a rebuild would.
PRINT (SELECT COUNT(*) FROM [dbo].[T] WHERE CAST([c] AS varchar(5)) <> [c])
-- prints: 2
PRINT (SELECT COUNT(*) FROM [dbo].[T] WHERE CONVERT(numeric(5, 0), [n]) <> [n])
-- prints: 3
GO
-- The functions themselves.
PRINT LEN('ab  ')
-- prints: 2
PRINT LEN(N'  ab')
-- prints: 4
PRINT DATALENGTH('ab  ')
-- prints: 4
PRINT DATALENGTH(N'ab')
-- prints: 4
PRINT ISNULL(CONVERT(varchar(9), LEN(NULL)), 'null')
-- prints: null
PRINT ROUND(2670.51, 0)
-- prints: 2671.00
PRINT ROUND(-2.5, 0)
-- prints: -3.0
PRINT ROUND(2670.59, 1, 1)
-- prints: 2670.50
PRINT ROUND(1234, -2)
-- prints: 1200
PRINT ROUND(1250, -2)
-- prints: 1300
PRINT ROUND(123.45, -5)
-- prints: 0.00
PRINT ABS(-7) + ABS(CAST(-1.5 AS numeric(3, 1)))
-- prints: 8.5
GO
PRINT ROUND(1.5)
-- error 174: The round function requires 2 to 3 arguments.
GO
PRINT ROUND(9.5, 0)
-- error 8115: Arithmetic overflow error converting expression to data type numeric.
GO
-- ISNUMERIC and ISDATE give 1 or 0: one result per line.
PRINT ISNUMERIC('1e5')
-- prints: 1
PRINT ISNUMERIC('abc')
-- prints: 0
PRINT ISNUMERIC(' -12.5 ')
-- prints: 1
PRINT ISNUMERIC('$1,000.00')
-- prints: 1
PRINT ISNUMERIC('1d2')
-- prints: 1
PRINT ISNUMERIC('1e')
-- prints: 0
PRINT ISNUMERIC('')
-- prints: 0
PRINT ISNUMERIC(NULL)
-- prints: 0
PRINT ISNUMERIC(12.5)
-- prints: 1
PRINT ISNUMERIC('-')
-- prints: 1
PRINT ISNUMERIC('1 2')
-- prints: 0
PRINT ISNUMERIC('0x1F')
-- prints: 0
PRINT ISDATE('2020-02-30')
-- prints: 0
PRINT ISDATE('2020-02-29')
-- prints: 1
PRINT ISDATE('20200101')
-- prints: 1
PRINT ISDATE('abc')
-- prints: 0
PRINT ISDATE(NULL)
-- prints: 0
PRINT ISDATE(GETDATE())
-- prints: 1
GO
-- A literal of more than 38 digits is refused before it is read into a number.
INSERT INTO [dbo].[T] (id) VALUES (999999999999999999999999999999999999999999999999999999)
-- error 1007: The number '999999999999999999999999999999999999999999999999999999' is out of the range for numeric representation (maximum precision 38).
GO
PRINT 0.000000000000000000000000000000000000001
-- error 1007: The number '0.000000000000000000000000000000000000001' is out of the range for numeric representation (maximum precision 38).
GO
PRINT 00000000000000000000000000000000000000000012
-- prints: 12
PRINT 99999999999999999999999999999999999999
-- prints: 99999999999999999999999999999999999999
GO
