@echo off
rem The demo's "samples" add-on: an add-on's own setup program would install it; this one only
rem records that it ran, where the demo looks.
reg add "HKLM\SOFTWARE\setupkit\DemoAddOns" /v Samples /d installed /f >nul
