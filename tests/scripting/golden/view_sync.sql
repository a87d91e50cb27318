if exists (select * from dbo.sysobjects where id = object_id(N'[dbo].[vOrderTotals]') and OBJECTPROPERTY(id, N'IsView') = 1)
drop view [dbo].[vOrderTotals]
GO

SET QUOTED_IDENTIFIER ON
GO
SET ANSI_NULLS ON
GO

CREATE VIEW dbo.vOrderTotals
AS
SELECT CustomerId, SUM(Qty) AS Qty
FROM dbo.Orders
GROUP BY CustomerId
GO

SET QUOTED_IDENTIFIER OFF
GO
SET ANSI_NULLS ON
GO

GRANT SELECT ON [dbo].[vOrderTotals] TO [public]
GO

