# Installs the Kavro Proxy as the Windows service KavroProxy and starts it.
# Runs with administrator rights (run-elevated.ps1 sees to that) from the
# install folder, C:\KavroProxy, where Setup has staged sipproxy.exe,
# nssm.exe and the two scripts. Both scripts ship signed, so that they also
# run where a policy allows signed scripts only.
#
# Every step is written as a tagged line ("[INFO]", "[OK]", "[FAIL]") in
# UTF-8 to logs\install.log, which Setup shows live, or to the console when
# the log cannot be written: Setup shows both, so a step goes to only one.
# Plain (untagged) lines are heartbeats while the script waits: they keep
# Setup's watchdog from ending the run without moving its progress bar.
#
# The auth key is never written anywhere but the service's configuration
# file, which only SYSTEM and administrators can read. It comes in a file
# (-AuthKeyFile) that the caller keeps and deletes; -AuthKey is for a call
# by hand inside PowerShell, never on a command line.
#
# -ResultFile and -InvokerSid are given by run-elevated.ps1 when this script
# runs in an elevated copy behind the approval prompt: that copy's console is
# hidden, so its exit code and the failure that did not reach the log are
# written to the result file, which the unelevated caller created for the
# user -InvokerSid and reads when this copy ends.
#
# -RegisterVersion <version> is given when Setup runs without administrator
# rights and so cannot write the product's Apps & features entry and
# detection values itself: this script then writes them once the service
# runs (the last step), the same values that Setup writes when it has the
# rights.
#
# Exit code: 0 when the service is installed, running and set to start with
# Windows; 10 when a policy runs PowerShell in a restricted language mode;
# 11 when the service runs but its registration could not be written;
# otherwise the number (2 to 9) of the step below that failed.
[CmdletBinding()]
param(
    [Parameter(Mandatory = $true)][string]$PbxDomain,
    [string]$AuthKey,
    [string]$AuthKeyFile,
    [string]$ResultFile,
    [string]$InvokerSid,
    [string]$RegisterVersion
)

# Under AppLocker or Windows Defender Application Control, PowerShell runs
# scripts it does not trust in Constrained Language Mode, where the .NET
# calls below throw one after another. This check uses none of them.
if ($ExecutionContext.SessionState.LanguageMode -ne 'FullLanguage') {
    Write-Output -InputObject ('[FAIL] An application control policy (AppLocker or Windows Defender Application ' +
        'Control) runs Windows PowerShell in Constrained Language Mode on this PC, where the install script cannot ' +
        'register the service. Ask your administrator to allow the signed Kavro Proxy install scripts, then run ' +
        'Setup again.')
    exit 10
}

# Every error that is not handled where it happens ends the script in the
# catch block at the bottom (exit code 9), instead of being printed and
# skipped.
$ErrorActionPreference = 'Stop'
$ServiceName = 'KavroProxy'
$InstallDir = Split-Path -Parent -Path $MyInvocation.MyCommand.Path
$Proxy = Join-Path -Path $InstallDir -ChildPath 'sipproxy.exe'
$Nssm = Join-Path -Path $InstallDir -ChildPath 'nssm.exe'
$LogDir = Join-Path -Path $InstallDir -ChildPath 'logs'
$InstallLog = Join-Path -Path $LogDir -ChildPath 'install.log'
$ServiceLog = Join-Path -Path $LogDir -ChildPath 'service.log'
$ConfigDir = Join-Path -Path $InstallDir -ChildPath 'config'
$ConfigFile = Join-Path -Path $ConfigDir -ChildPath 'sipproxy.conf'
$LockFile = Join-Path -Path $InstallDir -ChildPath 'install.lock'
$ServiceKey = "SYSTEM\CurrentControlSet\Services\$ServiceName"
$ReparsePoint = [System.IO.FileAttributes]::ReparsePoint
$Utf8 = New-Object System.Text.UTF8Encoding($false)
# The product's registration (the last step), under HKLM in the 64-bit view.
$UninstallEntryKey = 'SOFTWARE\Microsoft\Windows\CurrentVersion\Uninstall\KavroProxy'
$DetectionKey = 'SOFTWARE\Kavro\Proxy'
$RegisteredLocation = 'C:\KavroProxy'
$Uninstaller = 'C:\KavroProxy\uninstall\kavro_tunnel.exe'
# One to eight parts of digits joined by dots (\z: the end of the text,
# where $ would also allow a line break before it).
$VersionPattern = '^[0-9]{1,9}(\.[0-9]{1,9}){0,7}\z'
$ErrorRegistration = 11

# How long each wait may take. nssm itself may wait without limit on some
# builds (start, stop), so every call has a limit after which it is ended.
$NssmLimitSeconds = 90
$StopLimitSeconds = 60
$RemoveLimitSeconds = 60
$StartLimitSeconds = 60
# A plain line at least this often while waiting; Setup's watchdog allows
# 180 seconds of silence.
$HeartbeatSeconds = 10
# The service counts as running only when the same process has run for this
# long. nssm reports "running" as soon as its program has lived for its
# throttle time and restarts it when it exits, so a proxy that is turned
# away (a rejected key, an unknown domain) would otherwise pass for running.
# The proxy reads its configuration and registers with the PBX within a few
# seconds of its start; 15 seconds covers that on a slow line, with one
# retry of a lost connection, and keeps the wait short for the user.
$StableSeconds = 15
# nssm's exit action: restart the proxy when it ends (a tunnel must come
# back after a crash without an administrator), but count a run shorter than
# the stability window as a failed start, so that nssm backs off instead of
# restarting a proxy that cannot run at full speed. "Exit" would leave the
# office without phones after the first crash.
$ThrottleMilliseconds = $StableSeconds * 1000

# The log is written only once the install folder has been secured: until
# then logs\ or logs\install.log could be a link that some user planted to
# make this elevated script write elsewhere.
$script:LogIsSafe = $false
# The last failure that went to the console instead of the log: behind the
# approval prompt nobody sees that console, so it goes into the result file.
$script:ConsoleFailure = ''
# Held open for the whole run (see step 3).
$script:Lock = $null

function ConvertTo-OneLine([string]$Text) {
    return ($Text -replace '\s+', ' ').Trim()
}

# One line straight to this process's standard output. Not Write-Output:
# inside a function whose result is assigned, that line would become part
# of the result instead of reaching Setup.
function Write-Console([string]$Line) {
    try {
        [Console]::Out.WriteLine($Line)
    } catch {
        Write-Verbose -Message 'No standard output to write to; nobody would read the line.'
    }
}

# One line to the log, or to the console when the log cannot be written.
# Answers whether it went to the log.
function Write-LogLine([string]$Line) {
    if ($script:LogIsSafe) {
        try {
            [System.IO.File]::AppendAllText($InstallLog, $Line + "`r`n", $Utf8)
            return $true
        } catch {
            Write-Verbose -Message 'The log cannot be written; the console carries the line instead.'
        }
    }
    Write-Console $Line
    return $false
}

function Write-Step([string]$Tag, [string]$Text) {
    # Messages of Windows and .NET may span several lines; a step is one.
    $logged = Write-LogLine "[$Tag] $(ConvertTo-OneLine $Text)"
    if (-not $logged -and $Tag -eq 'FAIL') { $script:ConsoleFailure = ConvertTo-OneLine $Text }
}

# An untagged line that shows the script is alive while it waits.
function Write-Heartbeat([string]$Text) {
    [void](Write-LogLine (ConvertTo-OneLine $Text))
}

# True when a file or folder at $Path is a junction or symbolic link. The
# attributes of the name itself: GetAttributes does not follow a link.
function Test-Link([string]$Path) {
    try {
        return [bool]([System.IO.File]::GetAttributes($Path) -band $ReparsePoint)
    } catch {
        # Nothing there is no link; any other error is not an answer.
        if (-not (Test-Path -LiteralPath $Path)) { return $false }
        throw
    }
}

# Opens an existing file that some other process may hold (Setup keeps the
# key file open with delete-on-close), checked before and after the open:
# the name is no link in either check, and through the opened handle the
# file's owner is $Owner when one is given. .NET on Windows PowerShell 5.1
# cannot open without following a link or read the attributes of a handle;
# the owner, read through the handle, is what ties the opened file to the
# user who made it, whatever the name led to.
function Open-CheckedFile([string]$Path, [System.IO.FileAccess]$Access, [string]$Owner) {
    if (Test-Link $Path) { throw "$Path is a junction or symbolic link" }
    $share = [System.IO.FileShare]'ReadWrite, Delete'
    $stream = New-Object System.IO.FileStream($Path, [System.IO.FileMode]::Open, $Access, $share)
    try {
        if (Test-Link $Path) { throw "$Path is a junction or symbolic link" }
        if ($Owner) {
            $found = $stream.GetAccessControl().GetOwner([System.Security.Principal.SecurityIdentifier])
            if ($found.Value -ne $Owner) { throw "$Path does not belong to the user who started Setup" }
        }
        return $stream
    } catch {
        $stream.Dispose()
        throw
    }
}

# Exit code and the failure that did not reach the log, for run-elevated.ps1,
# which waits for this elevated copy. The file must be the one that the
# caller created, empty, for the user it names; anything else is left alone.
function Write-Result([int]$Code) {
    if (-not $ResultFile -or -not $InvokerSid) { return }
    try {
        $stream = Open-CheckedFile -Path $ResultFile -Access ([System.IO.FileAccess]::Write) -Owner $InvokerSid
        try {
            if ($stream.Length -ne 0) { return }
            $bytes = $Utf8.GetBytes("exit=$Code`r`nfail=$($script:ConsoleFailure)`r`n")
            $stream.Write($bytes, 0, $bytes.Length)
        } finally {
            $stream.Dispose()
        }
    } catch {
        Write-Verbose -Message 'The caller has gone; its result file with it.'
    }
}

# `exit` inside a function ends the whole script, also from inside the try
# block below: PowerShell's catch does not intercept it.
function Exit-Step([int]$Code, [string]$Text) {
    Write-Step 'FAIL' $Text
    Write-Result $Code
    exit $Code
}

# A protected access list: full control for Administrators and SYSTEM, and
# read and execute for Users when $UsersMayRead, nothing inherited, owned by
# Administrators. A folder's entries for Administrators and SYSTEM apply to
# what is in it as well; the one for Users does only with $Inheritable, and
# otherwise to the folder alone.
function Get-ProtectedAcl([bool]$Folder, [bool]$UsersMayRead, [bool]$Inheritable) {
    $acl = if ($Folder) { New-Object System.Security.AccessControl.DirectorySecurity }
           else { New-Object System.Security.AccessControl.FileSecurity }
    $acl.SetAccessRuleProtection($true, $false)
    $admins = New-Object System.Security.Principal.SecurityIdentifier('S-1-5-32-544')
    $system = New-Object System.Security.Principal.SecurityIdentifier('S-1-5-18')
    $users = New-Object System.Security.Principal.SecurityIdentifier('S-1-5-32-545')
    $inherit = if ($Folder) { 'ContainerInherit, ObjectInherit' } else { 'None' }
    $usersInherit = if ($Folder -and $Inheritable) { 'ContainerInherit, ObjectInherit' } else { 'None' }
    foreach ($sid in @($admins, $system)) {
        $acl.AddAccessRule((New-Object System.Security.AccessControl.FileSystemAccessRule($sid, 'FullControl', $inherit, 'None', 'Allow')))
    }
    if ($UsersMayRead) {
        $acl.AddAccessRule((New-Object System.Security.AccessControl.FileSystemAccessRule($users, 'ReadAndExecute', $usersInherit, 'None', 'Allow')))
    }
    $acl.SetOwner($admins)
    return $acl
}

# Gives one file the protected access list through a handle to it: the name
# is checked to be no link before and after the open, and the list is set on
# what was opened, never again by name.
function Protect-File([string]$Path, [bool]$UsersMayRead) {
    if (Test-Link $Path) { throw "$Path became a junction or symbolic link" }
    $rights = [System.Security.AccessControl.FileSystemRights]'ReadPermissions, ChangePermissions, TakeOwnership'
    $stream = New-Object System.IO.FileStream($Path, [System.IO.FileMode]::Open, $rights,
        [System.IO.FileShare]'ReadWrite, Delete', 4096, [System.IO.FileOptions]::None)
    try {
        if (Test-Link $Path) { throw "$Path became a junction or symbolic link" }
        $stream.SetAccessControl((Get-ProtectedAcl -Folder $false -UsersMayRead $UsersMayRead -Inheritable $false))
    } finally {
        $stream.Dispose()
    }
}

# Secures the folder $Path and everything below it. The order is what keeps
# a user from steering it:
#  1. The folder's own access list is set first, protected, with the Users
#     entry for the folder alone. From then on no user can add a name to it,
#     so what the listing below shows is all there will be. Windows carries
#     every access list change down to the existing content (inherited
#     entries are recomputed); the only inheritable entries now are those of
#     Administrators and SYSTEM, so that change can take access away from
#     users below, never give a user any, even should it meet a link that
#     some user planted. It also lets this script open what is below.
#  2. Links are removed by name (the link, never what it points to; the
#     .NET calls delete the link itself). In a folder nobody else can write,
#     a name seen as a link cannot be turned into something else.
#  3. Files get their list through a handle (Protect-File); folders the same
#     walk, one level down.
#  4. Only then does the folder get its inheritable entries: everything below
#     has a protected list and no link is left, so that last change reaches
#     nothing outside the folder.
# DirectoryInfo lists hidden and system entries too, and never follows a
# link. Remove-Item is not used: in Windows PowerShell 5.1 it may ask for
# confirmation or, with -Recurse, delete the content of a junction's target.
function Protect-Folder([string]$Path, [bool]$UsersMayRead) {
    if (Test-Link $Path) { throw "$Path is a junction or symbolic link" }
    [System.IO.Directory]::SetAccessControl($Path, (Get-ProtectedAcl -Folder $true -UsersMayRead $UsersMayRead -Inheritable $false))
    if (Test-Link $Path) { throw "$Path became a junction or symbolic link" }
    foreach ($item in (New-Object System.IO.DirectoryInfo($Path)).GetFileSystemInfos()) {
        $isFolder = $item -is [System.IO.DirectoryInfo]
        if ($item.Attributes -band $ReparsePoint) {
            if ($isFolder) { [System.IO.Directory]::Delete($item.FullName, $false) }
            else { [System.IO.File]::Delete($item.FullName) }
            continue
        }
        # Another run's lock is held without sharing, and this run's gets its
        # access list when it is created (step 3).
        if ($item.FullName -eq $LockFile) { continue }
        $mayRead = $UsersMayRead -and ($item.FullName -ne $ConfigDir)
        if ($isFolder) { Protect-Folder -Path $item.FullName -UsersMayRead $mayRead }
        else { Protect-File -Path $item.FullName -UsersMayRead $mayRead }
    }
    if (Test-Link $Path) { throw "$Path became a junction or symbolic link" }
    [System.IO.Directory]::SetAccessControl($Path, (Get-ProtectedAcl -Folder $true -UsersMayRead $UsersMayRead -Inheritable $true))
}

# One argument for a Windows command line, as CommandLineToArgvW and the C
# runtime read it back: quoted when it holds white space or a quote, with
# the backslashes before a quote (and before the closing quote) doubled.
function ConvertTo-Argument([string]$Value) {
    if ($Value.Length -gt 0 -and $Value -notmatch '[\s"]') { return $Value }
    $escaped = $Value -replace '(\\*)"', '$1$1\"'
    $escaped = $escaped -replace '(\\+)$', '$1$1'
    return '"' + $escaped + '"'
}

# nssm's output for a message: UTF-16 when it writes to a pipe (every other
# byte a NUL), otherwise the ANSI code page.
function ConvertFrom-NssmOutput([byte[]]$Bytes) {
    if (-not $Bytes -or $Bytes.Length -eq 0) { return '' }
    $nuls = 0
    for ($i = 1; $i -lt $Bytes.Length; $i += 2) { if ($Bytes[$i] -eq 0) { $nuls++ } }
    if ($nuls * 2 -ge $Bytes.Length / 2) { $text = [System.Text.Encoding]::Unicode.GetString($Bytes) }
    else { $text = [System.Text.Encoding]::Default.GetString($Bytes) }
    return ConvertTo-OneLine (($text -replace "`0", '') -replace [char]0xFEFF, '')
}

# Runs nssm with a time limit and decides by its exit code alone; its
# output, both streams, only goes into the message. A call that outlives the
# limit is ended and fails the step. Plain heartbeat lines while it runs.
function Invoke-Nssm([int]$Code, [string]$What, [string[]]$Arguments) {
    $startInfo = New-Object System.Diagnostics.ProcessStartInfo
    $startInfo.FileName = $Nssm
    $startInfo.Arguments = ($Arguments | ForEach-Object { ConvertTo-Argument $_ }) -join ' '
    $startInfo.UseShellExecute = $false
    $startInfo.CreateNoWindow = $true
    $startInfo.RedirectStandardInput = $true
    $startInfo.RedirectStandardOutput = $true
    $startInfo.RedirectStandardError = $true
    $startInfo.WorkingDirectory = $InstallDir
    $process = [System.Diagnostics.Process]::Start($startInfo)
    try {
        $process.StandardInput.Close()
        $out = New-Object System.IO.MemoryStream
        $err = New-Object System.IO.MemoryStream
        $copies = @($process.StandardOutput.BaseStream.CopyToAsync($out), $process.StandardError.BaseStream.CopyToAsync($err))
        $deadline = [DateTime]::UtcNow.AddSeconds($NssmLimitSeconds)
        while (-not $process.WaitForExit($HeartbeatSeconds * 1000)) {
            if ([DateTime]::UtcNow -ge $deadline) {
                try { $process.Kill() } catch { Write-Verbose -Message 'It ended by itself meanwhile.' }
                Exit-Step $Code "$What failed: nssm did not finish within $NssmLimitSeconds seconds and was ended"
            }
            Write-Heartbeat "Still waiting for nssm ($What)..."
        }
        $process.WaitForExit()
        [void][System.Threading.Tasks.Task]::WaitAll($copies, 5000)
        $exitCode = $process.ExitCode
    } finally {
        $process.Dispose()
    }
    if ($exitCode -ne 0) {
        $detail = ConvertTo-OneLine ((ConvertFrom-NssmOutput $out.ToArray()) + ' ' + (ConvertFrom-NssmOutput $err.ToArray()))
        Exit-Step $Code "$What failed (nssm exit code $exitCode): $detail"
    }
}

# The service's state, its process and the proxy's process: the proxy runs
# as a child of nssm, which restarts it with a new process id when it ends.
# With a program that is a service itself, both ids are the same. Each query
# has a short limit of its own, so that a busy WMI service cannot keep the
# waits below from writing their heartbeat for long.
function Get-ServiceProcess {
    $service = Get-CimInstance -ClassName Win32_Service -Filter "Name='$ServiceName'" -OperationTimeoutSec 10
    if (-not $service) { return @{ State = 'Missing'; ServiceId = 0; ProxyId = 0 } }
    $serviceId = [int]$service.ProcessId
    $proxyId = 0
    if ($serviceId -ne 0) {
        $own = Get-CimInstance -ClassName Win32_Process -Filter "ProcessId=$serviceId" -OperationTimeoutSec 10
        if ($own -and $own.Name -ieq 'sipproxy.exe') {
            $proxyId = $serviceId
        } else {
            $child = Get-CimInstance -ClassName Win32_Process -Filter "ParentProcessId=$serviceId AND Name='sipproxy.exe'" -OperationTimeoutSec 10 |
                Select-Object -First 1
            if ($child) { $proxyId = [int]$child.ProcessId }
        }
    }
    return @{ State = [string]$service.State; ServiceId = $serviceId; ProxyId = $proxyId }
}

# The last lines of the service's log, one line each, for a failure reason.
# A line that holds the key is left out: the proxy must not log it, but
# should it ever, it does not reach Setup's window this way.
function Get-ServiceLogTail([int]$Count) {
    try {
        $stream = Open-CheckedFile -Path $ServiceLog -Access ([System.IO.FileAccess]::Read) -Owner ''
        try {
            $start = [Math]::Max([int64]0, $stream.Length - 65536)
            [void]$stream.Seek($start, [System.IO.SeekOrigin]::Begin)
            $buffer = New-Object byte[] ([int]($stream.Length - $start))
            $read = 0
            while ($read -lt $buffer.Length) {
                $got = $stream.Read($buffer, $read, $buffer.Length - $read)
                if ($got -le 0) { break }
                $read += $got
            }
        } finally {
            $stream.Dispose()
        }
        $lines = $Utf8.GetString($buffer, 0, $read) -split "`r?`n" |
            ForEach-Object { ConvertTo-OneLine ($_ -replace '[\x00-\x1F\x7F]', ' ') } |
            Where-Object { $_ -and -not ($AuthKey -and $_.Contains($AuthKey)) } |
            ForEach-Object { if ($_.Length -gt 300) { $_.Substring(0, 300) + '...' } else { $_ } }
        $tail = @($lines | Select-Object -Last $Count)
        if ($tail.Count -eq 0) { return "$ServiceLog is empty" }
        return "last lines of ${ServiceLog}: " + ($tail -join ' | ')
    } catch {
        return "$ServiceLog cannot be read: $(ConvertTo-OneLine $_.Exception.Message)"
    }
}

# The registration as the service manager keeps it, read from its registry
# key; $null when there is none.
function Get-Registration {
    $key = [Microsoft.Win32.Registry]::LocalMachine.OpenSubKey($ServiceKey)
    if (-not $key) { return $null }
    try {
        $none = [Microsoft.Win32.RegistryValueOptions]::DoNotExpandEnvironmentNames
        $registration = @{
            ImagePath = [string]$key.GetValue('ImagePath', '', $none)
            Application = ''
        }
        $parameters = $key.OpenSubKey('Parameters')
        if ($parameters) {
            try { $registration.Application = [string]$parameters.GetValue('Application', '', $none) }
            finally { $parameters.Dispose() }
        }
        return $registration
    } finally {
        $key.Dispose()
    }
}

# Ours: made by this nssm.exe for this sipproxy.exe. The image path may be
# quoted and may carry arguments after the program.
function Test-OwnRegistration($Registration) {
    $image = $Registration.ImagePath.Trim()
    if ($image.StartsWith('"')) { $image = $image.Substring(1, [Math]::Max(0, $image.IndexOf('"', 1) - 1)) }
    return ($image -ieq $Nssm) -and ($Registration.Application.Trim('"', ' ') -ieq $Proxy)
}

# Waits, with heartbeats, until $Done answers true or $Seconds have passed;
# answers whether it was done.
function Wait-Condition([scriptblock]$Done, [int]$Seconds, [string]$Heartbeat) {
    $deadline = [DateTime]::UtcNow.AddSeconds($Seconds)
    $beat = [DateTime]::UtcNow.AddSeconds($HeartbeatSeconds)
    while (-not (& $Done)) {
        if ([DateTime]::UtcNow -ge $deadline) { return $false }
        if ([DateTime]::UtcNow -ge $beat) {
            Write-Heartbeat $Heartbeat
            $beat = [DateTime]::UtcNow.AddSeconds($HeartbeatSeconds)
        }
        Start-Sleep -Milliseconds 500
    }
    return $true
}

# The bytes of the files under $Path, in all its folders. A junction or
# symbolic link is neither followed nor counted.
function Get-FolderBytes([string]$Path) {
    $total = [int64]0
    foreach ($item in (New-Object System.IO.DirectoryInfo($Path)).GetFileSystemInfos()) {
        if ($item.Attributes -band $ReparsePoint) { continue }
        if ($item -is [System.IO.DirectoryInfo]) { $total += Get-FolderBytes $item.FullName }
        else { $total += $item.Length }
    }
    return $total
}

# Sets each value of $Values (name, data, kind) on the key $Path under $Base,
# created when missing, and removes every other value there, so that the key
# holds exactly this version's values.
function Set-KeyValues($Base, [string]$Path, [object[]]$Values) {
    $key = $Base.CreateSubKey($Path)
    try {
        foreach ($value in $Values) {
            $key.SetValue($value[0], $value[1], [Microsoft.Win32.RegistryValueKind]$value[2])
        }
        $names = @($Values | ForEach-Object { $_[0] })
        foreach ($name in $key.GetValueNames()) {
            if ($names -notcontains $name) { $key.DeleteValue($name, $false) }
        }
    } finally {
        $key.Dispose()
    }
}

# The Apps & features entry and the detection values of version $Version.
# Setup writes the same values itself when it runs with administrator rights
# (writeProductRegistration in product_registration.cpp); a change to one
# writer must be made to the other.
function Register-Product([string]$Version) {
    $sizeKb = [int][Math]::Min([Math]::Ceiling((Get-FolderBytes $InstallDir) / 1024), [int]::MaxValue)
    $base = [Microsoft.Win32.RegistryKey]::OpenBaseKey([Microsoft.Win32.RegistryHive]::LocalMachine,
        [Microsoft.Win32.RegistryView]::Registry64)
    try {
        Set-KeyValues -Base $base -Path $DetectionKey -Values @(
            @('Version', $Version, 'String'),
            @('InstallLocation', $RegisteredLocation, 'String')
        )
        Set-KeyValues -Base $base -Path $UninstallEntryKey -Values @(
            @('DisplayName', 'Kavro Proxy', 'String'),
            @('DisplayVersion', $Version, 'String'),
            @('Publisher', 'Kavro Networks Ltd.', 'String'),
            @('InstallLocation', $RegisteredLocation, 'String'),
            @('DisplayIcon', "$Uninstaller,0", 'String'),
            @('EstimatedSize', $sizeKb, 'DWord'),
            @('UninstallString', "`"$Uninstaller`" /uninstall", 'String'),
            @('QuietUninstallString', "`"$Uninstaller`" /uninstall /quiet", 'String'),
            @('NoModify', 1, 'DWord'),
            @('NoRepair', 1, 'DWord')
        )
    } finally {
        $base.Dispose()
    }
}

function Invoke-ServiceStop([int]$Code) {
    $state = (Get-ServiceProcess).State
    if ($state -eq 'Stopped' -or $state -eq 'Missing') { return }
    Invoke-Nssm -Code $Code -What 'Stopping the service' -Arguments @('stop', $ServiceName)
    $stopped = Wait-Condition -Seconds $StopLimitSeconds -Heartbeat 'Still waiting for the KavroProxy service to stop...' -Done {
        $now = (Get-ServiceProcess).State
        $now -eq 'Stopped' -or $now -eq 'Missing'
    }
    if (-not $stopped) {
        Exit-Step $Code ("The KavroProxy service did not stop within $StopLimitSeconds seconds (now: " +
            "$((Get-ServiceProcess).State)). End its process or restart Windows, then run Setup again")
    }
}

try {
    # 2. The key, rights and payload. The key file comes first: when it is
    # gone, Setup has ended this run (a late answer to the approval prompt),
    # and nothing at all is done. Setup deletes the file; this script only
    # reads it, through a handle that shares with Setup's own.
    if ($AuthKeyFile) {
        try {
            $stream = Open-CheckedFile -Path $AuthKeyFile -Access ([System.IO.FileAccess]::Read) -Owner $InvokerSid
        } catch {
            Write-Console "[FAIL] The auth key file is gone or cannot be used; Setup has ended this run: $(ConvertTo-OneLine $_.Exception.Message)"
            exit 2
        }
        try {
            $reader = New-Object System.IO.StreamReader($stream, $Utf8, $false)
            $AuthKey = $reader.ReadToEnd()
        } finally {
            $stream.Dispose()
        }
    }
    if (-not $AuthKey) { Exit-Step 2 'No tunnel auth key was given' }
    # The values become lines of the configuration file: a line break in one
    # would add lines of its own.
    if ($PbxDomain -match '[\x00-\x1F\x7F]' -or $AuthKey -match '[\x00-\x1F\x7F]') {
        Exit-Step 2 'The PBX domain or the auth key contains a line break or another control character'
    }
    if ($RegisterVersion -and $RegisterVersion -notmatch $VersionPattern) {
        Exit-Step 2 'The version to record in Apps & features is not a version number'
    }
    $principal = New-Object Security.Principal.WindowsPrincipal([Security.Principal.WindowsIdentity]::GetCurrent())
    if (-not $principal.IsInRole([Security.Principal.WindowsBuiltInRole]::Administrator)) {
        Exit-Step 2 'Administrator rights are required to register the service'
    }

    # 3. The install folder: only administrators and SYSTEM may change what a
    # LocalSystem service runs. Setup may have granted the user who ran it
    # write access while it had no administrator rights, and any user may
    # have created the folder, with links inside, before Setup first ran;
    # that ends here, for the folder and everything in it, before anything
    # is written into it.
    if (Test-Link $InstallDir) {
        Exit-Step 3 "The install folder $InstallDir is a junction or symbolic link; Setup does not install through links"
    }
    try {
        Protect-Folder -Path $InstallDir -UsersMayRead $true
    } catch {
        Exit-Step 3 "Cannot secure the install folder ${InstallDir}: $($_.Exception.Message)"
    }
    # Held with no sharing and deleted when this script ends, however it
    # ends: Setup does not stage over a folder whose script still runs.
    try {
        $script:Lock = New-Object System.IO.FileStream($LockFile, [System.IO.FileMode]::OpenOrCreate,
            [System.Security.AccessControl.FileSystemRights]'Write, Delete', [System.IO.FileShare]::None, 4096,
            [System.IO.FileOptions]::DeleteOnClose, (Get-ProtectedAcl -Folder $false -UsersMayRead $false -Inheritable $false))
    } catch {
        Exit-Step 3 ("Cannot hold $LockFile, so another installation of Kavro Proxy may be running; wait " +
            "until it has ended, then run Setup again: $($_.Exception.Message)")
    }
    if (-not (Test-Path -LiteralPath $LogDir)) {
        [void][System.IO.Directory]::CreateDirectory($LogDir, (Get-ProtectedAcl -Folder $true -UsersMayRead $true -Inheritable $true))
    }
    if (Test-Link $LogDir) { Exit-Step 3 "$LogDir is a junction or symbolic link" }
    $script:LogIsSafe = $true
    Write-Step 'INFO' "Installing Kavro Proxy for $PbxDomain"
    foreach ($file in @($Proxy, $Nssm)) {
        if (-not (Test-Path -LiteralPath $file -PathType Leaf)) { Exit-Step 2 "Missing payload file $file" }
    }
    Write-Step 'OK' 'Install folder secured'

    # 4. Configuration, readable by SYSTEM and administrators only. It is
    # written to a new file, created with that access list, and then put in
    # place of the old one: a handle that some program holds on the old file
    # never sees the new key, and a failed write leaves the old file whole.
    try {
        if (-not (Test-Path -LiteralPath $ConfigDir)) {
            [void][System.IO.Directory]::CreateDirectory($ConfigDir, (Get-ProtectedAcl -Folder $true -UsersMayRead $false -Inheritable $true))
        }
        if (Test-Link $ConfigDir) { throw "$ConfigDir is a junction or symbolic link" }
        $staging = Join-Path -Path $ConfigDir -ChildPath ('sipproxy.conf.' + [Guid]::NewGuid().ToString('N') + '.new')
        $bytes = $Utf8.GetBytes("pbx_domain=$PbxDomain`r`nauth_key=$AuthKey`r`n")
        $stream = New-Object System.IO.FileStream($staging, [System.IO.FileMode]::CreateNew,
            [System.Security.AccessControl.FileSystemRights]'Write', [System.IO.FileShare]::None, 4096,
            [System.IO.FileOptions]::WriteThrough, (Get-ProtectedAcl -Folder $false -UsersMayRead $false -Inheritable $false))
        try { $stream.Write($bytes, 0, $bytes.Length) } finally { $stream.Dispose() }
        try {
            if (Test-Path -LiteralPath $ConfigFile) {
                if (Test-Link $ConfigFile) { [System.IO.File]::Delete($ConfigFile) }
                else { [System.IO.File]::Replace($staging, $ConfigFile, $null) }
            }
            if (-not (Test-Path -LiteralPath $ConfigFile)) { [System.IO.File]::Move($staging, $ConfigFile) }
        } finally {
            if (Test-Path -LiteralPath $staging) { [System.IO.File]::Delete($staging) }
        }
        # Replace keeps the old file's access list; the protected one is set
        # again through a handle.
        Protect-File -Path $ConfigFile -UsersMayRead $false
    } catch {
        Exit-Step 4 "Cannot write the configuration file ${ConfigFile}: $($_.Exception.Message)"
    }
    Write-Step 'OK' 'Configuration written'

    # 5. Register the service. A registration that this nssm.exe did not make
    # for this sipproxy.exe (another program's, or a hand-made one) is
    # removed and made anew; ours is updated, every value set again.
    $registration = Get-Registration
    if ($registration -and -not (Test-OwnRegistration $registration)) {
        Write-Step 'INFO' "Replacing a KavroProxy service that Setup did not register (it runs $($registration.ImagePath))"
        Invoke-ServiceStop 5
        Invoke-Nssm -Code 5 -What 'Removing the old service' -Arguments @('remove', $ServiceName, 'confirm')
        $gone = Wait-Condition -Seconds $RemoveLimitSeconds -Heartbeat 'Still waiting for Windows to remove the old KavroProxy service...' -Done {
            -not (Get-Registration)
        }
        if (-not $gone) {
            Exit-Step 5 ('The old KavroProxy service is marked for deletion but still exists. Close the Services ' +
                'window and any program that has the service open, or restart Windows, then run Setup again')
        }
        $registration = $null
    }
    if ($registration) {
        Write-Step 'INFO' 'Updating the existing KavroProxy service'
        Invoke-ServiceStop 5
        Invoke-Nssm -Code 5 -What 'Updating the service program' -Arguments @('set', $ServiceName, 'Application', $Proxy)
    } else {
        Write-Step 'INFO' 'Registering the KavroProxy service'
        Invoke-Nssm -Code 5 -What 'Registering the service' -Arguments @('install', $ServiceName, $Proxy)
    }
    $settings = @(
        @('AppParameters', "--config $ConfigFile"),
        @('AppDirectory', $InstallDir),
        @('DisplayName', 'Kavro Proxy'),
        @('Description', 'Tunnels the office IP phones to the Kavro Cloud PBX'),
        @('ObjectName', 'LocalSystem'),
        @('Start', 'SERVICE_AUTO_START'),
        @('AppExit', 'Default', 'Restart'),
        @('AppThrottle', "$ThrottleMilliseconds"),
        @('AppStdout', $ServiceLog),
        @('AppStderr', $ServiceLog)
    )
    foreach ($setting in $settings) {
        Invoke-Nssm -Code 6 -What "Configuring the service ($($setting[0]))" -Arguments (@('set', $ServiceName) + $setting)
    }
    Write-Step 'OK' 'Service registered and set to start with Windows'

    # 6-7. Start it and wait until it runs.
    Write-Step 'INFO' 'Starting the KavroProxy service'
    Invoke-Nssm -Code 7 -What 'Starting the service' -Arguments @('start', $ServiceName)
    $script:Running = $null
    $running = Wait-Condition -Seconds $StartLimitSeconds -Heartbeat 'Still waiting for the KavroProxy service to run...' -Done {
        $script:Running = Get-ServiceProcess
        $script:Running.State -eq 'Running' -and $script:Running.ProxyId -ne 0
    }
    if (-not $running) {
        Exit-Step 7 "The KavroProxy service did not start (now: $($script:Running.State)); $(Get-ServiceLogTail 5)"
    }

    # 8. The same proxy process must stay running for the stability window.
    Write-Step 'INFO' "Checking that the service keeps running ($StableSeconds seconds)"
    $first = $script:Running
    $script:Now = $first
    $changed = Wait-Condition -Seconds $StableSeconds -Heartbeat 'Still checking that the KavroProxy service keeps running...' -Done {
        $script:Now = Get-ServiceProcess
        $script:Now.State -ne 'Running' -or $script:Now.ServiceId -ne $first.ServiceId -or $script:Now.ProxyId -ne $first.ProxyId
    }
    if ($changed) {
        $what = if ($script:Now.State -ne 'Running') { "it is $($script:Now.State) now" } else { 'it was restarted' }
        Exit-Step 8 "The Kavro Proxy stopped within $StableSeconds seconds of its start ($what); $(Get-ServiceLogTail 5)"
    }

    Write-Step 'OK' 'Kavro Proxy service is running'

    # Last, recorded in Apps & features and for deployment tools when Setup,
    # which has no administrator rights, asked for it. A service that runs
    # but that no deployment tool can detect is not a success.
    if ($RegisterVersion) {
        try {
            Register-Product -Version $RegisterVersion
        } catch {
            Exit-Step $ErrorRegistration ("Kavro Proxy is installed and running, but it could not be recorded in " +
                "Apps & features and for deployment tools: $($_.Exception.Message)")
        }
        Write-Step 'OK' 'Kavro Proxy recorded in Apps & features'
    }
    Write-Result 0
    exit 0
} catch {
    Exit-Step 9 "Unexpected error: $($_.Exception.Message)"
}
