# Installs the Kavro Proxy as the Windows service KavroProxy and starts it.
# Runs with administrator rights (run-elevated.ps1 sees to that) from the
# install folder, C:\KavroProxy, where Setup has staged sipproxy.exe,
# nssm.exe and the two scripts.
#
# Every step is written as a tagged line ("[INFO]", "[OK]", "[FAIL]") to the
# console and, in UTF-8, to logs\install.log, which Setup shows live. The
# auth key is never written anywhere but the service's configuration file,
# which only SYSTEM and administrators can read.
#
# Exit code: 0 when the service is installed, running and set to start with
# Windows; otherwise the number (2 to 9) of the step below that failed.
[CmdletBinding()]
param(
    [Parameter(Mandatory = $true)][string]$PbxDomain,
    [Parameter(Mandatory = $true)][string]$AuthKey
)

$ErrorActionPreference = 'Stop'
$ServiceName = 'KavroProxy'
$InstallDir = Split-Path -Parent $MyInvocation.MyCommand.Path
$Proxy = Join-Path $InstallDir 'sipproxy.exe'
$Nssm = Join-Path $InstallDir 'nssm.exe'
$LogDir = Join-Path $InstallDir 'logs'
$InstallLog = Join-Path $LogDir 'install.log'
$ServiceLog = Join-Path $LogDir 'service.log'
$ConfigDir = Join-Path $InstallDir 'config'
$ConfigFile = Join-Path $ConfigDir 'sipproxy.conf'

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

function Fail([int]$Code, [string]$Text) {
    Write-Step 'FAIL' $Text
    exit $Code
}

# A protected access list: full control for Administrators and SYSTEM, and
# read and execute for Users when $UsersMayRead, nothing inherited.
function New-ProtectedAcl([bool]$Folder, [bool]$UsersMayRead) {
    $acl = if ($Folder) { New-Object System.Security.AccessControl.DirectorySecurity }
           else { New-Object System.Security.AccessControl.FileSecurity }
    $acl.SetAccessRuleProtection($true, $false)
    $admins = New-Object System.Security.Principal.SecurityIdentifier('S-1-5-32-544')
    $system = New-Object System.Security.Principal.SecurityIdentifier('S-1-5-18')
    $users = New-Object System.Security.Principal.SecurityIdentifier('S-1-5-32-545')
    $inherit = if ($Folder) { 'ContainerInherit, ObjectInherit' } else { 'None' }
    foreach ($sid in @($admins, $system)) {
        $acl.AddAccessRule((New-Object System.Security.AccessControl.FileSystemAccessRule($sid, 'FullControl', $inherit, 'None', 'Allow')))
    }
    if ($UsersMayRead) {
        $acl.AddAccessRule((New-Object System.Security.AccessControl.FileSystemAccessRule($users, 'ReadAndExecute', $inherit, 'None', 'Allow')))
    }
    $acl.SetOwner($admins)
    return $acl
}

# The same for everything inside the install folder except the configuration
# (stricter, step 4). Junctions and links are skipped, never followed.
function Protect-Tree([string]$Path) {
    foreach ($item in Get-ChildItem -LiteralPath $Path -Force) {
        if ($item.Attributes -band [System.IO.FileAttributes]::ReparsePoint) { continue }
        if ($item.FullName -eq $ConfigDir) { continue }
        Set-Acl -LiteralPath $item.FullName -AclObject (New-ProtectedAcl $item.PSIsContainer $true)
        if ($item.PSIsContainer) { Protect-Tree $item.FullName }
    }
}

function Invoke-Nssm([int]$Code, [string]$What, [string[]]$Arguments) {
    $output = & $Nssm @Arguments 2>&1
    if ($LASTEXITCODE -ne 0) {
        $detail = ($output | Out-String).Trim() -replace '\s+', ' '
        Fail $Code "$What failed (nssm exit code $LASTEXITCODE): $detail"
    }
}

try {
    Write-Step 'INFO' "Installing Kavro Proxy for $PbxDomain"

    # 2. Rights and payload.
    $principal = New-Object Security.Principal.WindowsPrincipal([Security.Principal.WindowsIdentity]::GetCurrent())
    if (-not $principal.IsInRole([Security.Principal.WindowsBuiltInRole]::Administrator)) {
        Fail 2 'Administrator rights are required to register the service'
    }
    foreach ($file in @($Proxy, $Nssm)) {
        if (-not (Test-Path -LiteralPath $file -PathType Leaf)) { Fail 2 "Missing payload file $file" }
    }

    # 3. The install folder: only administrators and SYSTEM may change what a
    # LocalSystem service runs. Setup may have granted the user who ran it
    # write access while it had no administrator rights; that ends here, for
    # the folder and everything in it.
    Set-Acl -LiteralPath $InstallDir -AclObject (New-ProtectedAcl $true $true)
    Protect-Tree $InstallDir
    Write-Step 'OK' 'Install folder secured'

    # 4. Configuration, readable by SYSTEM and administrators only.
    if (-not (Test-Path -LiteralPath $ConfigDir)) { New-Item -ItemType Directory -Path $ConfigDir | Out-Null }
    Set-Acl -LiteralPath $ConfigDir -AclObject (New-ProtectedAcl $true $false)
    $config = "pbx_domain=$PbxDomain`r`nauth_key=$AuthKey`r`n"
    [System.IO.File]::WriteAllText($ConfigFile, $config, (New-Object System.Text.UTF8Encoding($false)))
    Set-Acl -LiteralPath $ConfigFile -AclObject (New-ProtectedAcl $false $false)
    Write-Step 'OK' 'Configuration written'

    # 5. Register the service, or update an existing registration.
    $existing = Get-Service -Name $ServiceName -ErrorAction SilentlyContinue
    if ($existing) {
        Write-Step 'INFO' 'Updating the existing KavroProxy service'
        if ($existing.Status -ne 'Stopped') { Invoke-Nssm 5 'Stopping the service' @('stop', $ServiceName) }
        Invoke-Nssm 5 'Updating the service program' @('set', $ServiceName, 'Application', $Proxy)
    } else {
        Write-Step 'INFO' 'Registering the KavroProxy service'
        Invoke-Nssm 5 'Registering the service' @('install', $ServiceName, $Proxy)
    }
    Invoke-Nssm 6 'Configuring the service' @('set', $ServiceName, 'AppParameters', "--config $ConfigFile")
    Invoke-Nssm 6 'Configuring the service' @('set', $ServiceName, 'AppDirectory', $InstallDir)
    Invoke-Nssm 6 'Configuring the service' @('set', $ServiceName, 'DisplayName', 'Kavro Proxy')
    Invoke-Nssm 6 'Configuring the service' @('set', $ServiceName, 'Description', 'Tunnels the office IP phones to the Kavro Cloud PBX')
    Invoke-Nssm 6 'Configuring the service' @('set', $ServiceName, 'Start', 'SERVICE_AUTO_START')
    Invoke-Nssm 6 'Configuring the service' @('set', $ServiceName, 'AppStdout', $ServiceLog)
    Invoke-Nssm 6 'Configuring the service' @('set', $ServiceName, 'AppStderr', $ServiceLog)
    Write-Step 'OK' 'Service registered and set to start with Windows'

    # 6-7. Start it and wait until it runs.
    Write-Step 'INFO' 'Starting the KavroProxy service'
    Invoke-Nssm 7 'Starting the service' @('start', $ServiceName)
    $deadline = (Get-Date).AddSeconds(60)
    do {
        Start-Sleep -Seconds 2
        $status = (Get-Service -Name $ServiceName).Status
        if ($status -eq 'Running') { break }
        Write-Step 'INFO' "Waiting for the service to run (now: $status)"
    } while ((Get-Date) -lt $deadline)
    if ($status -ne 'Running') { Fail 8 "The KavroProxy service did not start; see $ServiceLog" }

    Write-Step 'OK' 'Kavro Proxy service is running'
    exit 0
} catch {
    Fail 9 "Unexpected error: $($_.Exception.Message)"
}
