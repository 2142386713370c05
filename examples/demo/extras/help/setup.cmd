@echo off
rem The demo's "help" add-on: records that it ran, where the demo looks.
reg add "HKLM\SOFTWARE\setupkit\DemoAddOns" /v Help /d installed /f >nul
