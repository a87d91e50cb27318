-- REPLICATE and SPACE end at 8,000 bytes, as SQL Server's non-max types do.
PRINT LEN(REPLICATE('0123456789', 300000000))
-- prints: 8000
GO
PRINT DATALENGTH(REPLICATE(N'ab', 100000))
-- prints: 8000
GO
PRINT LEN(REPLICATE('abc', 2667))
-- prints: 8000
GO
PRINT DATALENGTH(SPACE(9000))
-- prints: 8000
GO
PRINT LEN(REPLICATE('xy', 3))
-- prints: 6
GO
PRINT ISNULL(REPLICATE('x', -1), 'null')
-- prints: null
GO
PRINT '[' + REPLICATE('', 1000000000) + ']'
-- prints: []
