-- Statements of SQL Server 2000-era migration scripts.
CHECKPOINT
CREATE TABLE Prices (id int IDENTITY(1, 1) NOT NULL CONSTRAINT PK_Prices PRIMARY KEY, amount money NULL, rate dec(9, 3) NULL)
CREATE INDEX IX_Prices_amount ON Prices (amount)
CREATE INDEX IX_Prices_rate ON Prices (rate)
INSERT INTO Prices (amount, rate) VALUES ($20.00, 1.5)
INSERT INTO Prices (amount, rate) VALUES (-$5, 2)
PRINT CONVERT(varchar(20), (SELECT amount FROM Prices WHERE id = 2))
-- prints: -5.00
PRINT CONVERT(varchar(20), $1234.5678, 0)
-- prints: 1234.57
UPDATE STATISTICS Prices
UPDATE STATISTICS Prices IX_Prices_amount WITH FULLSCAN
UPDATE STATISTICS dbo.Prices (IX_Prices_amount, IX_Prices_rate) WITH SAMPLE 50 PERCENT, NORECOMPUTE
GO
UPDATE STATISTICS Missing
-- error 208: Invalid object name 'Missing'.
GO
DROP INDEX Prices.IX_Prices_amount
DROP INDEX IX_Prices_rate ON dbo.Prices
GO
DROP INDEX IX_Prices_rate ON Prices
-- error 3703: Cannot drop the index 'Prices.IX_Prices_rate', because it does not exist in the system catalog.
GO
TRUNCATE TABLE Prices
INSERT INTO Prices (amount) VALUES ($1)
PRINT IDENT_CURRENT('Prices')
-- prints: 1
GO
CREATE TABLE Parent (id int NOT NULL CONSTRAINT PK_Parent PRIMARY KEY)
CREATE TABLE Child (p int NULL CONSTRAINT FK_Child_Parent REFERENCES Parent (id))
GO
TRUNCATE TABLE Parent
-- error 4712: Cannot truncate table 'Parent' because it is being referenced by a FOREIGN KEY constraint.
GO
RAISERROR ('Step %d of %s done', 10, 1, 3, 'upgrade') WITH NOWAIT
-- prints: Step 3 of upgrade done
GO
RAISERROR ('Upgrade of %s failed: 100%% wrong', 16, 1, N'Prices') WITH LOG
-- error 50000: Upgrade of Prices failed: 100% wrong
GO
RAISERROR (50001, 16, 2)
-- error 50001: Error 50001, severity 16, state 2 was raised, but no message with that error number was found in sysmessages.
GO
RAISERROR ('x', 16)
-- error 170 line 1: Incorrect syntax near ')'.
GO
CREATE TABLE Twice (Name int NULL, Other int NULL, NAME varchar(9) NULL)
-- error 2705: Column names in each table must be unique. Column name 'NAME' in table 'Twice' is specified more than once.
GO
CREATE TABLE Twice2 (b int NULL, A int NULL, c int NULL, B int NULL, a int NULL, C int NULL)
-- error 2705: Column names in each table must be unique. Column name 'B' in table 'Twice2' is specified more than once.
GO
CREATE TABLE Thrice (x int NULL, y int NULL, X int NULL, x int NULL)
-- error 2705: Column names in each table must be unique. Column name 'X' in table 'Thrice' is specified more than once.
GO
CREATE TABLE TwiceLate (i int IDENTITY NULL, j int NULL, J int NULL)
-- error 2749: Identity column 'i' must be of data type int, bigint, smallint, tinyint, or decimal or numeric with a scale of 0, and constrained to be nonnullable.
