IF EXISTS (SELECT name FROM master.dbo.sysdatabases WHERE name = N'Sales')
DROP DATABASE [Sales]
GO

CREATE DATABASE [Sales] ON (NAME = N'Sales_Data', FILENAME = N'C:\Data\Sales_Data.MDF', SIZE = 142, FILEGROWTH = 10%) LOG ON (NAME = N'Sales_Log', FILENAME = N'C:\Data\Sales_Log.LDF', SIZE = 1, FILEGROWTH = 10%)
COLLATE SQL_Latin1_General_CP1_CI_AS
GO

exec sp_dboption N'Sales', N'autoclose', N'false'
GO

exec sp_dboption N'Sales', N'read only', N'false'
GO

exec sp_dboption N'Sales', N'dbo use', N'false'
GO

exec sp_dboption N'Sales', N'autoshrink', N'false'
GO

exec sp_dboption N'Sales', N'auto update statistics', N'true'
GO

exec sp_dboption N'Sales', N'single', N'false'
GO

exec sp_dboption N'Sales', N'recursive triggers', N'false'
GO

exec sp_dboption N'Sales', N'auto create statistics', N'true'
GO

exec sp_dboption N'Sales', N'torn page detection', N'true'
GO

exec sp_dboption N'Sales', N'trunc. log', N'false'
GO

exec sp_dboption N'Sales', N'bulkcopy', N'false'
GO

exec sp_dboption N'Sales', N'quoted identifier', N'false'
GO

exec sp_dboption N'Sales', N'cursor close on commit', N'false'
GO

