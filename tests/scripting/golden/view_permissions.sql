GRANT SELECT ON [dbo].[vOrderTotals] TO [public]
GO

