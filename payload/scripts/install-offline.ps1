# Installs the Kavro Proxy as the Windows service KavroProxy and starts it.
# Runs with administrator rights (run-elevated.ps1 sees to that) from the
# install folder, C:\KavroProxy, where Setup has staged sipproxy.exe,
# nssm.exe and the two scripts.
#
# Every step is written as a tagged line ("[INFO]", "[OK]", "[FAIL]") in
# UTF-8 to logs\install.log, which Setup shows live, or to the console when
# the log cannot be written: Setup shows both, so a step goes to only one.
# The auth key is never written anywhere but the service's configuration
# file, which only SYSTEM and administrators can read. It comes as -AuthKey
# when run-elevated.ps1 calls this script in its own PowerShell, and as
# -AuthKeyFile (a file this script deletes as soon as it has read it) when it
# runs in an elevated copy, so that it never stands on a command line.
#
# Exit code: 0 when the service is installed, running and set to start with
# Windows; otherwise the number (2 to 9) of the step below that failed.
[CmdletBinding()]
param(
    [Parameter(Mandatory = $true)][string]$PbxDomain,
    [string]$AuthKey,
    [string]$AuthKeyFile
)

# Every error that is not handled where it happens ends the script in the
# catch block at the bottom (exit code 9), instead of being printed and
# skipped. Native programs (nssm) are the exception: see Invoke-Nssm.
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
$ReparsePoint = [System.IO.FileAttributes]::ReparsePoint

# The log is written only once the install folder has been secured: until
# then logs\ or logs\install.log could be a link that some user planted to
# make this elevated script write elsewhere.
$script:LogIsSafe = $false

function ConvertTo-OneLine([string]$Text) {
    return ($Text -replace '\s+', ' ').Trim()
}

function Write-Step([string]$Tag, [string]$Text) {
    # Messages of Windows and .NET may span several lines; a step is one.
    $line = "[$Tag] $(ConvertTo-OneLine $Text)"
    if ($script:LogIsSafe) {
        try {
            [System.IO.File]::AppendAllText($InstallLog, $line + "`r`n", (New-Object System.Text.UTF8Encoding($false)))
            return
        } catch {
            # The console carries the line instead.
        }
    }
    Write-Output $line
}

# `exit` inside a function ends the whole script, also from inside the try
# block below: PowerShell's catch does not intercept it.
function Fail([int]$Code, [string]$Text) {
    Write-Step 'FAIL' $Text
    exit $Code
}

# A protected access list: full control for Administrators and SYSTEM, and
# read and execute for Users when $UsersMayRead, nothing inherited, owned by
# Administrators.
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

# Secures everything below $Path, which is already secured itself: each
# junction or symbolic link is removed (the link, never what it points to),
# everything else gets the protected access list, the configuration folder
# the one without Users. A folder is secured before its content is listed,
# so that no user can add a link to it while it is walked.
#
# DirectoryInfo lists hidden and system entries too, and never follows a
# link. A link is removed with the .NET calls, which delete the link itself:
# Remove-Item in Windows PowerShell 5.1 may ask for confirmation or, with
# -Recurse, delete the content of the folder a junction points to.
function Protect-Tree([string]$Path, [bool]$UsersMayRead) {
    foreach ($item in (New-Object System.IO.DirectoryInfo($Path)).GetFileSystemInfos()) {
        $isFolder = $item -is [System.IO.DirectoryInfo]
        if ($item.Attributes -band $ReparsePoint) {
            if ($isFolder) { [System.IO.Directory]::Delete($item.FullName, $false) }
            else { [System.IO.File]::Delete($item.FullName) }
            continue
        }
        $mayRead = $UsersMayRead -and ($item.FullName -ne $ConfigDir)
        Set-Acl -LiteralPath $item.FullName -AclObject (New-ProtectedAcl $isFolder $mayRead)
        if ($isFolder) { Protect-Tree $item.FullName $mayRead }
    }
}

# Runs nssm and decides by its exit code alone. Under the 'Stop' preference,
# Windows PowerShell 5.1 turns the first line that a native program writes to
# standard error (redirected with 2>&1) into a terminating error, so the
# preference is 'Continue' while nssm runs: its output, both streams, is
# only collected for the message (the preference set here is local to this
# function). nssm writes UTF-16 when redirected, which arrives with a NUL
# after each character; those are dropped. $LASTEXITCODE is global and keeps
# the previous program's code when nssm cannot be started at all, so it is
# set to a failure first.
function Invoke-Nssm([int]$Code, [string]$What, [string[]]$Arguments) {
    $ErrorActionPreference = 'Continue'
    $global:LASTEXITCODE = -1
    $output = & $Nssm @Arguments 2>&1
    $exitCode = $global:LASTEXITCODE
    if ($exitCode -ne 0) {
        $detail = ConvertTo-OneLine ((($output | ForEach-Object { "$_" }) -join ' ') -replace "`0", '')
        Fail $Code "$What failed (nssm exit code $exitCode): $detail"
    }
}

try {
    # 2. The key, rights and payload. The key file is deleted before anything
    # else can fail, and it must be a plain file: not a link to another.
    if ($AuthKeyFile) {
        try {
            $keyItem = Get-Item -LiteralPath $AuthKeyFile -Force
            if ($keyItem.Attributes -band $ReparsePoint) { throw 'The key file is a link' }
            $AuthKey = [System.IO.File]::ReadAllText($AuthKeyFile, (New-Object System.Text.UTF8Encoding($false)))
        } finally {
            try { [System.IO.File]::Delete($AuthKeyFile) } catch { }
        }
    }
    if (-not $AuthKey) { Fail 2 'No tunnel auth key was given' }
    # The values become lines of the configuration file: a line break in one
    # would add lines of its own.
    if ($PbxDomain -match '[\x00-\x1F\x7F]' -or $AuthKey -match '[\x00-\x1F\x7F]') {
        Fail 2 'The PBX domain or the auth key contains a line break or another control character'
    }
    $principal = New-Object Security.Principal.WindowsPrincipal([Security.Principal.WindowsIdentity]::GetCurrent())
    if (-not $principal.IsInRole([Security.Principal.WindowsBuiltInRole]::Administrator)) {
        Fail 2 'Administrator rights are required to register the service'
    }

    # 3. The install folder: only administrators and SYSTEM may change what a
    # LocalSystem service runs. Setup may have granted the user who ran it
    # write access while it had no administrator rights, and any user may
    # have created the folder, with links inside, before Setup first ran;
    # that ends here, for the folder and everything in it, before anything
    # is written into it.
    if ((Get-Item -LiteralPath $InstallDir -Force).Attributes -band $ReparsePoint) {
        Fail 3 "The install folder $InstallDir is a junction or symbolic link; Setup does not install through links"
    }
    try {
        Set-Acl -LiteralPath $InstallDir -AclObject (New-ProtectedAcl $true $true)
        Protect-Tree $InstallDir $true
    } catch {
        Fail 3 "Cannot secure the install folder ${InstallDir}: $($_.Exception.Message)"
    }
    if (-not (Test-Path -LiteralPath $LogDir)) { New-Item -ItemType Directory -Path $LogDir | Out-Null }
    $script:LogIsSafe = $true
    Write-Step 'INFO' "Installing Kavro Proxy for $PbxDomain"
    foreach ($file in @($Proxy, $Nssm)) {
        if (-not (Test-Path -LiteralPath $file -PathType Leaf)) { Fail 2 "Missing payload file $file" }
    }
    Write-Step 'OK' 'Install folder secured'

    # 4. Configuration, readable by SYSTEM and administrators only. The folder
    # has that access list already (Protect-Tree); a new one gets it here.
    if (-not (Test-Path -LiteralPath $ConfigDir)) {
        New-Item -ItemType Directory -Path $ConfigDir | Out-Null
        Set-Acl -LiteralPath $ConfigDir -AclObject (New-ProtectedAcl $true $false)
    }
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

    # 6-7. Start it and wait until it runs. A waiting line only when the
    # state changes: each tagged line moves Setup's progress bar.
    Write-Step 'INFO' 'Starting the KavroProxy service'
    Invoke-Nssm 7 'Starting the service' @('start', $ServiceName)
    $deadline = (Get-Date).AddSeconds(60)
    $reported = $null
    do {
        $status = (Get-Service -Name $ServiceName).Status
        if ($status -eq 'Running') { break }
        if ($status -ne $reported) {
            Write-Step 'INFO' "Waiting for the service to run (now: $status)"
            $reported = $status
        }
        Start-Sleep -Seconds 2
    } while ((Get-Date) -lt $deadline)
    if ($status -ne 'Running') { Fail 8 "The KavroProxy service did not start; see $ServiceLog" }

    Write-Step 'OK' 'Kavro Proxy service is running'
    exit 0
} catch {
    Fail 9 "Unexpected error: $($_.Exception.Message)"
}
