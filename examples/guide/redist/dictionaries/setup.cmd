@echo off
rem Stands for an add-on installer: it notes its arguments and succeeds.
echo Dictionaries installed with: %*
exit /b 0
