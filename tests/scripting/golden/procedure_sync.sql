if exists (select * from dbo.sysobjects where id = object_id(N'[dbo].[uspOrdersOf]') and OBJECTPROPERTY(id, N'IsProcedure') = 1)
drop procedure [dbo].[uspOrdersOf]
GO

SET QUOTED_IDENTIFIER OFF
GO
SET ANSI_NULLS ON
GO

CREATE PROCEDURE dbo.uspOrdersOf @CustomerId int
AS
SELECT Id, Qty FROM dbo.Orders WHERE CustomerId = @CustomerId
  AND Note <> "x"
GO

SET QUOTED_IDENTIFIER OFF
GO
SET ANSI_NULLS ON
GO

GRANT EXECUTE ON [dbo].[uspOrdersOf] TO [public]
GO

