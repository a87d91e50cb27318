if exists (select * from dbo.sysobjects where id = object_id(N'[dbo].[fnOrdersOf]') and xtype in (N'FN', N'IF', N'TF'))
drop function [dbo].[fnOrdersOf]
GO

SET QUOTED_IDENTIFIER ON
GO
SET ANSI_NULLS ON
GO

CREATE FUNCTION dbo.fnOrdersOf (@CustomerId int)
RETURNS TABLE
AS
RETURN (SELECT Id, Qty FROM dbo.Orders WHERE CustomerId = @CustomerId)
GO

SET QUOTED_IDENTIFIER OFF
GO
SET ANSI_NULLS ON
GO

