-- Nesting within the limits runs; deeper text is refused (generated cases in SandboxExecTest).
PRINT ((((((((((1 + 2))))))))))
-- prints: 3
GO
IF NOT NOT NOT 1 = 0 PRINT 'odd'
-- prints: odd
GO
BEGIN BEGIN BEGIN PRINT 'in' END END END
-- prints: in
GO
PRINT 1 +
    (2 *
-- error 170 line 2: Incorrect syntax near '*'.
GO
-- A byte order mark inside a batch is no name.
PRINT 'x' ﻿
-- error 170 line 2: Incorrect syntax near '﻿'.
