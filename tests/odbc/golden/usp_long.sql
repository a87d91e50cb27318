if exists (select * from dbo.sysobjects where id = object_id(N'[dbo].[usp_Long]') and OBJECTPROPERTY(id, N'IsProcedure') = 1)
drop procedure [dbo].[usp_Long]
GO

SET QUOTED_IDENTIFIER ON
GO
SET ANSI_NULLS OFF
GO

CREATE PROCEDURE [dbo].[usp_Long]
AS
SELECT 'a fairly long line of procedure text', 42 -- filler
SELECT 'a fairly long line of procedure text', 42 -- filler
SELECT 'a fairly long line of procedure text', 42 -- filler
SELECT 'a fairly long line of procedure text', 42 -- filler
SELECT 'a fairly long line of procedure text', 42 -- filler
SELECT 'a fairly long line of procedure text', 42 -- filler
SELECT 'a fairly long line of procedure text', 42 -- filler
SELECT 'a fairly long line of procedure text', 42 -- filler
SELECT 'a fairly long line of procedure text', 42 -- filler
SELECT 'a fairly long line of procedure text', 42 -- filler
SELECT 'a fairly long line of procedure text', 42 -- filler
SELECT 'a fairly long line of procedure text', 42 -- filler
SELECT 'a fairly long line of procedure text', 42 -- filler
SELECT 'a fairly long line of procedure text', 42 -- filler
SELECT 'a fairly long line of procedure text', 42 -- filler
SELECT 'a fairly long line of procedure text', 42 -- filler
SELECT 'a fairly long line of procedure text', 42 -- filler
SELECT 'a fairly long line of procedure text', 42 -- filler
SELECT 'a fairly long line of procedure text', 42 -- filler
SELECT 'a fairly long line of procedure text', 42 -- filler
SELECT 'a fairly long line of procedure text', 42 -- filler
SELECT 'a fairly long line of procedure text', 42 -- filler
SELECT 'a fairly long line of procedure text', 42 -- filler
SELECT 'a fairly long line of procedure text', 42 -- filler
SELECT 'a fairly long line of procedure text', 42 -- filler
SELECT 'a fairly long line of procedure text', 42 -- filler
SELECT 'a fairly long line of procedure text', 42 -- filler
SELECT 'a fairly long line of procedure text', 42 -- filler
SELECT 'a fairly long line of procedure text', 42 -- filler
SELECT 'a fairly long line of procedure text', 42 -- filler
SELECT 'a fairly long line of procedure text', 42 -- filler
SELECT 'a fairly long line of procedure text', 42 -- filler
SELECT 'a fairly long line of procedure text', 42 -- filler
SELECT 'a fairly long line of procedure text', 42 -- filler
SELECT 'a fairly long line of procedure text', 42 -- filler
SELECT 'a fairly long line of procedure text', 42 -- filler
SELECT 'a fairly long line of procedure text', 42 -- filler
SELECT 'a fairly long line of procedure text', 42 -- filler
SELECT 'a fairly long line of procedure text', 42 -- filler
SELECT 'a fairly long line of procedure text', 42 -- filler
SELECT 'a fairly long line of procedure text', 42 -- filler
SELECT 'a fairly long line of procedure text', 42 -- filler
SELECT 'a fairly long line of procedure text', 42 -- filler
SELECT 'a fairly long line of procedure text', 42 -- filler
SELECT 'a fairly long line of procedure text', 42 -- filler
SELECT 'a fairly long line of procedure text', 42 -- filler
SELECT 'a fairly long line of procedure text', 42 -- filler
SELECT 'a fairly long line of procedure text', 42 -- filler
SELECT 'a fairly long line of procedure text', 42 -- filler
SELECT 'a fairly long line of procedure text', 42 -- filler
SELECT 'a fairly long line of procedure text', 42 -- filler
SELECT 'a fairly long line of procedure text', 42 -- filler
SELECT 'a fairly long line of procedure text', 42 -- filler
SELECT 'a fairly long line of procedure text', 42 -- filler
SELECT 'a fairly long line of procedure text', 42 -- filler
SELECT 'a fairly long line of procedure text', 42 -- filler
SELECT 'a fairly long line of procedure text', 42 -- filler
SELECT 'a fairly long line of procedure text', 42 -- filler
SELECT 'a fairly long line of procedure text', 42 -- filler
SELECT 'a fairly long line of procedure text', 42 -- filler
SELECT 'a fairly long line of procedure text', 42 -- filler
SELECT 'a fairly long line of procedure text', 42 -- filler
SELECT 'a fairly long line of procedure text', 42 -- filler
SELECT 'a fairly long line of procedure text', 42 -- filler
SELECT 'a fairly long line of procedure text', 42 -- filler
SELECT 'a fairly long line of procedure text', 42 -- filler
SELECT 'a fairly long line of procedure text', 42 -- filler
SELECT 'a fairly long line of procedure text', 42 -- filler
SELECT 'a fairly long line of procedure text', 42 -- filler
SELECT 'a fairly long line of procedure text', 42 -- filler
SELECT 'a fairly long line of procedure text', 42 -- filler
SELECT 'a fairly long line of procedure text', 42 -- filler
SELECT 'a fairly long line of procedure text', 42 -- filler
SELECT 'a fairly long line of procedure text', 42 -- filler
SELECT 'a fairly long line of procedure text', 42 -- filler
SELECT 'a fairly long line of procedure text', 42 -- filler
SELECT 'a fairly long line of procedure text', 42 -- filler
SELECT 'a fairly long line of procedure text', 42 -- filler
SELECT 'a fairly long line of procedure text', 42 -- filler
SELECT 'a fairly long line of procedure text', 42 -- filler
SELECT 'a fairly long line of procedure text', 42 -- filler
SELECT 'a fairly long line of procedure text', 42 -- filler
SELECT 'a fairly long line of procedure text', 42 -- filler
SELECT 'a fairly long line of procedure text', 42 -- filler
SELECT 'a fairly long line of procedure text', 42 -- filler
SELECT 'a fairly long line of procedure text', 42 -- filler
SELECT 'a fairly long line of procedure text', 42 -- filler
SELECT 'a fairly long line of procedure text', 42 -- filler
SELECT 'a fairly long line of procedure text', 42 -- filler
SELECT 'a fairly long line of procedure text', 42 -- filler
SELECT 'a fairly long line of procedure text', 42 -- filler
SELECT 'a fairly long line of procedure text', 42 -- filler
SELECT 'a fairly long line of procedure text', 42 -- filler
SELECT 'a fairly long line of procedure text', 42 -- filler
SELECT 'a fairly long line of procedure text', 42 -- filler
SELECT 'a fairly long line of procedure text', 42 -- filler
SELECT 'a fairly long line of procedure text', 42 -- filler
SELECT 'a fairly long line of procedure text', 42 -- filler
SELECT 'a fairly long line of procedure text', 42 -- filler
SELECT 'a fairly long line of procedure text', 42 -- filler
SELECT 'a fairly long line of procedure text', 42 -- filler
SELECT 'a fairly long line of procedure text', 42 -- filler
SELECT 'a fairly long line of procedure text', 42 -- filler
SELECT 'a fairly long line of procedure text', 42 -- filler
SELECT 'a fairly long line of procedure text', 42 -- filler
SELECT 'a fairly long line of procedure text', 42 -- filler
SELECT 'a fairly long line of procedure text', 42 -- filler
SELECT 'a fairly long line of procedure text', 42 -- filler
SELECT 'a fairly long line of procedure text', 42 -- filler
SELECT 'a fairly long line of procedure text', 42 -- filler
SELECT 'a fairly long line of procedure text', 42 -- filler
SELECT 'a fairly long line of procedure text', 42 -- filler
SELECT 'a fairly long line of procedure text', 42 -- filler
SELECT 'a fairly long line of procedure text', 42 -- filler
SELECT 'a fairly long line of procedure text', 42 -- filler
SELECT 'a fairly long line of procedure text', 42 -- filler
SELECT 'a fairly long line of procedure text', 42 -- filler
SELECT 'a fairly long line of procedure text', 42 -- filler
SELECT 'a fairly long line of procedure text', 42 -- filler
SELECT 'a fairly long line of procedure text', 42 -- filler
SELECT 'a fairly long line of procedure text', 42 -- filler
SELECT 'a fairly long line of procedure text', 42 -- filler
SELECT 'a fairly long line of procedure text', 42 -- filler
SELECT 'a fairly long line of procedure text', 42 -- filler
SELECT 'a fairly long line of procedure text', 42 -- filler
SELECT 'a fairly long line of procedure text', 42 -- filler
SELECT 'a fairly long line of procedure text', 42 -- filler
SELECT 'a fairly long line of procedure text', 42 -- filler
SELECT 'a fairly long line of procedure text', 42 -- filler
SELECT 'a fairly long line of procedure text', 42 -- filler
SELECT 'a fairly long line of procedure text', 42 -- filler
SELECT 'a fairly long line of procedure text', 42 -- filler
SELECT 'a fairly long line of procedure text', 42 -- filler
SELECT 'a fairly long line of procedure text', 42 -- filler
SELECT 'a fairly long line of procedure text', 42 -- filler
SELECT 'a fairly long line of procedure text', 42 -- filler
SELECT 'a fairly long line of procedure text', 42 -- filler
SELECT 'a fairly long line of procedure text', 42 -- filler
SELECT 'a fairly long line of procedure text', 42 -- filler
SELECT 'a fairly long line of procedure text', 42 -- filler
SELECT 'a fairly long line of procedure text', 42 -- filler
SELECT 'a fairly long line of procedure text', 42 -- filler
SELECT 'a fairly long line of procedure text', 42 -- filler
SELECT 'a fairly long line of procedure text', 42 -- filler
SELECT 'a fairly long line of procedure text', 42 -- filler
SELECT 'a fairly long line of procedure text', 42 -- filler
SELECT 'a fairly long line of procedure text', 42 -- filler
SELECT 'a fairly long line of procedure text', 42 -- filler
SELECT 'a fairly long line of procedure text', 42 -- filler
SELECT 'a fairly long line of procedure text', 42 -- filler
SELECT 'a fairly long line of procedure text', 42 -- filler
SELECT 'a fairly long line of procedure text', 42 -- filler
SELECT 'a fairly long line of procedure text', 42 -- filler
SELECT 'a fairly long line of procedure text', 42 -- filler
SELECT 'a fairly long line of procedure text', 42 -- filler
SELECT 'a fairly long line of procedure text', 42 -- filler
GO

SET QUOTED_IDENTIFIER OFF
GO
SET ANSI_NULLS ON
GO

GRANT EXECUTE ON [dbo].[usp_Long] TO [public]
GO

