if exists (select * from dbo.sysobjects where id = object_id(N'[dbo].[fnOrderCount]') and xtype in (N'FN', N'IF', N'TF'))
drop function [dbo].[fnOrderCount]
GO

SET QUOTED_IDENTIFIER ON
GO
SET ANSI_NULLS ON
GO

CREATE FUNCTION dbo.fnOrderCount (@CustomerId int)
RETURNS int
AS
BEGIN
	RETURN (SELECT COUNT(*) FROM dbo.Orders WHERE CustomerId = @CustomerId)
END
GO

SET QUOTED_IDENTIFIER OFF
GO
SET ANSI_NULLS ON
GO

GRANT EXECUTE ON [dbo].[fnOrderCount] TO [public]
GO

