PRINT 1
-- prints: 1
GO
