# Runs install-offline.ps1 with administrator rights.
