GRANT SELECT, INSERT ON [dbo].[Orders] TO [public]
GO

DENY DELETE ON [dbo].[Orders] TO [public]
GO

GRANT UPDATE ON [dbo].[Orders] ( [Note], [Qty] ) TO [Sales]
GO

