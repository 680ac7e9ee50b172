# Runs install-offline.ps1 beside this script with administrator rights:
# directly when this PowerShell already has them, otherwise through the
# Windows elevation prompt. Setup starts it as
#
#   powershell.exe -NoProfile -ExecutionPolicy Bypass -File run-elevated.ps1 -PbxDomain <domain> -AuthKey <key>
#
# Exit code: that of install-offline.ps1 (0 = service installed and running);
# 1223 when the elevation prompt was declined; 1 when the elevated copy
# could not be started for another reason.
[CmdletBinding()]
param(
    [Parameter(Mandatory = $true)][string]$PbxDomain,
    [Parameter(Mandatory = $true)][string]$AuthKey
)

$ErrorActionPreference = 'Stop'
$InstallDir = Split-Path -Parent $MyInvocation.MyCommand.Path
$Installer = Join-Path $InstallDir 'install-offline.ps1'
$LogDir = Join-Path $InstallDir 'logs'
$InstallLog = Join-Path $LogDir 'install.log'
$ErrorCancelled = 1223

function Write-Step([string]$Tag, [string]$Text) {
    $line = "[$Tag] $Text"
    try {
        if (-not (Test-Path -LiteralPath $LogDir)) { New-Item -ItemType Directory -Path $LogDir -Force | Out-Null }
        [System.IO.File]::AppendAllText($InstallLog, $line + "`r`n", (New-Object System.Text.UTF8Encoding($false)))
    } catch {
        # The console still carries the line.
    }
    Write-Output $line
}

# A PowerShell string literal that reads back as exactly $Value: single
# quotes, with every quote character doubled (PowerShell also takes the
# typographic single quotes as quotes).
function ConvertTo-Literal([string]$Value) {
    return "'" + ($Value -replace "['\u2018\u2019\u201A\u201B]", '$0$0') + "'"
}

$principal = New-Object Security.Principal.WindowsPrincipal([Security.Principal.WindowsIdentity]::GetCurrent())
if ($principal.IsInRole([Security.Principal.WindowsBuiltInRole]::Administrator)) {
    & $Installer -PbxDomain $PbxDomain -AuthKey $AuthKey
    exit $LASTEXITCODE
}

Write-Step 'INFO' 'Requesting administrator approval to register the Kavro Proxy service'

# The elevated copy gets its whole command as an encoded command: base64 has
# no character that the Windows command line or PowerShell would interpret,
# so the values reach install-offline.ps1 exactly as typed. PowerShell itself
# is started by its full path in the system folder, never found through PATH.
$command = "& $(ConvertTo-Literal $Installer) -PbxDomain $(ConvertTo-Literal $PbxDomain) " +
           "-AuthKey $(ConvertTo-Literal $AuthKey); exit `$LASTEXITCODE"
$encoded = [Convert]::ToBase64String([System.Text.Encoding]::Unicode.GetBytes($command))
$powershell = Join-Path ([Environment]::SystemDirectory) 'WindowsPowerShell\v1.0\powershell.exe'

try {
    $process = Start-Process -FilePath $powershell -Verb RunAs -WindowStyle Hidden -PassThru `
        -ArgumentList "-NoProfile -ExecutionPolicy Bypass -WindowStyle Hidden -EncodedCommand $encoded"
} catch {
    $inner = $_.Exception
    while ($inner -and -not ($inner -is [System.ComponentModel.Win32Exception])) { $inner = $inner.InnerException }
    if ($inner -and $inner.NativeErrorCode -eq $ErrorCancelled) {
        Write-Step 'FAIL' 'Administrator approval was declined'
        exit $ErrorCancelled
    }
    Write-Step 'FAIL' "Could not start the installer with administrator rights: $($_.Exception.Message)"
    exit 1
}

# The elevated installer writes its progress to the install log, which Setup
# follows; here there is only the wait.
$process.WaitForExit()
exit $process.ExitCode
