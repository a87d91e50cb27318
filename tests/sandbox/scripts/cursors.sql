-- Cursors of migration scripts: a snapshot of the rows at OPEN, walked by FETCH NEXT.
CREATE TABLE Items (id int NOT NULL PRIMARY KEY, name varchar(20) NULL, price money NULL)
INSERT INTO Items VALUES (3, 'gamma', $3.50)
INSERT INTO Items VALUES (1, 'alpha', $1)
INSERT INTO Items VALUES (2, NULL, $20)
GO
DECLARE @id int, @name varchar(20), @total money
SET @total = 0
DECLARE walk CURSOR LOCAL FORWARD_ONLY STATIC READ_ONLY FOR
    SELECT id, name FROM Items WHERE price > $1 ORDER BY id DESC
OPEN walk
FETCH NEXT FROM walk INTO @id, @name
WHILE @@FETCH_STATUS = 0
BEGIN
    PRINT CONVERT(varchar(5), @id) + ':' + ISNULL(@name, '-')
    -- rows changed while the cursor is open do not change what it walks
    DELETE FROM Items WHERE id = 2
    FETCH NEXT FROM walk INTO @id, @name
END
-- prints: 3:gamma
-- prints: 2:-
PRINT @@FETCH_STATUS
-- prints: -1
CLOSE walk
DEALLOCATE walk
PRINT (SELECT COUNT(*) FROM Items)
-- prints: 2
GO
-- A GLOBAL cursor (the default) lives on in later batches; its query reads
-- the variables as they were at DECLARE.
DECLARE @min int
SET @min = 1
DECLARE later CURSOR FOR SELECT id FROM Items WHERE id >= @min ORDER BY id FOR READ ONLY
SET @min = 3
OPEN later
GO
DECLARE @id int
FETCH later INTO @id
PRINT @id
-- prints: 1
CLOSE later
OPEN later
FETCH NEXT FROM later INTO @id
PRINT @id
-- prints: 1
DEALLOCATE later
GO
DECLARE gone CURSOR LOCAL FOR SELECT id FROM Items
GO
OPEN gone
-- error 16916: A cursor with the name 'gone' does not exist.
GO
DECLARE twice INSENSITIVE SCROLL CURSOR FOR SELECT id FROM Items
DECLARE twice CURSOR FOR SELECT id FROM Items
-- error 16915: A cursor with the name 'twice' already exists.
GO
FETCH NEXT FROM twice
-- error 16917: Cursor is not open.
GO
DECLARE @a int
OPEN twice
FETCH NEXT FROM twice INTO @a, @a
-- error 16924: Cursorfetch: The number of variables declared in the INTO list must match that of selected columns.
GO
OPEN twice
-- error 16905: The cursor is already open.
GO
CLOSE twice
CLOSE twice
-- error 16917: Cursor is not open.
GO
DEALLOCATE twice
DEALLOCATE twice
-- error 16916: A cursor with the name 'twice' does not exist.
GO
DECLARE c CURSOR FOR SELECT id FROM Missing
OPEN c
-- error 208: Invalid object name 'Missing'.
GO
DEALLOCATE c
DECLARE c CURSOR FAST_FORWARD FOR SELECT id, name FROM Items ORDER BY id
OPEN c
FETCH NEXT FROM c
FETCH NEXT FROM c
PRINT @@FETCH_STATUS
-- prints: 0
CLOSE c
DEALLOCATE c
GO
DECLARE @v int
DECLARE c CURSOR FOR SELECT @v = id FROM Items
-- error 154: variable assignment is not allowed in a cursor declaration.
GO
