# Runs install-offline.ps1 beside this script with administrator rights:
# directly when this PowerShell already has them, otherwise through the
# Windows elevation prompt. Setup starts it as
#
#   powershell.exe -NoProfile -NonInteractive -ExecutionPolicy Bypass -File run-elevated.ps1 -PbxDomain <domain> -AuthKeyFile <file>
#
# The key file holds the auth key; Setup created it for this run, readable
# by the user, SYSTEM and administrators only, and deletes it when the run
# ends, whatever this script does. -AuthKey <key> instead of -AuthKeyFile is
# for a call by hand; then this script keeps a key file of its own the same
# way. Both scripts ship signed, so that they also run where a policy allows
# signed scripts only.
#
# -RegisterVersion <version> (digits and dots) follows when Setup itself
# runs without administrator rights: it cannot write the product's
# Apps & features entry then, so it asks install-offline.ps1, which runs
# elevated, to write it once the service runs. It is passed on as it is.
#
# Every line goes to the console, which Setup shows. Untagged lines are
# heartbeats while this script waits (for the approval prompt, for the
# elevated copy): they keep Setup's watchdog from ending the run without
# moving its progress bar.
#
# Exit code: that of install-offline.ps1 (0 = service installed and running);
# 1223 when the elevation prompt was declined; 10 when a policy runs
# PowerShell in a restricted language mode; 2 when the key file is gone (the
# run has ended: nothing is done); 1 when the arguments are not the two above
# or the elevated copy could not be started for another reason.
#
# There is deliberately no param() block. With -File, powershell.exe turns
# every argument that starts with a dash into a parameter name, and one with a
# colon into a name and a value, before any script sees it: an auth key such
# as "-Xk9..." or "-ab:cd" would never reach a declared -AuthKey parameter.
# The values are taken from the process's own command line instead (see
# Get-ScriptArgument), which Windows splits exactly as Setup quoted it.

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

$ErrorActionPreference = 'Stop'
$InstallDir = Split-Path -Parent -Path $MyInvocation.MyCommand.Path
$Installer = Join-Path -Path $InstallDir -ChildPath 'install-offline.ps1'
$ErrorCancelled = 1223
$ErrorPolicy = 10
$HeartbeatSeconds = 15
$ReparsePoint = [System.IO.FileAttributes]::ReparsePoint
$Utf8 = New-Object System.Text.UTF8Encoding($false)
# A version as Setup writes it: one to eight parts of digits joined by dots
# (\z: the end of the text, where $ would also allow a line break before it).
$VersionPattern = '^[0-9]{1,9}(\.[0-9]{1,9}){0,7}\z'

# Setup reads standard output and error in the system's ANSI code page;
# Windows PowerShell writes redirected output in the OEM code page unless told
# otherwise, which garbles every non-ASCII character of a localized error.
# Encoding.Default is the ANSI code page in .NET Framework.
try {
    [Console]::OutputEncoding = [System.Text.Encoding]::Default
} catch {
    Write-Verbose -Message 'Without a console (the setter then fails) there is nothing to garble.'
}

# One line of text: exception messages from Windows and .NET may span several
# lines, and Setup shows only one line as the reason of a failure.
function ConvertTo-OneLine([string]$Text) {
    return ($Text -replace '\s+', ' ').Trim()
}

# One line straight to this process's standard output, which Setup reads.
# Not Write-Output: inside a function whose result is assigned, the line
# would become part of the result instead of reaching Setup.
function Write-Console([string]$Line) {
    try {
        [Console]::Out.WriteLine($Line)
    } catch {
        Write-Verbose -Message 'No standard output to write to; nobody would read the line.'
    }
}

function Write-Step([string]$Tag, [string]$Text) {
    Write-Console "[$Tag] $(ConvertTo-OneLine $Text)"
}

# A PowerShell string literal that reads back as exactly $Value: single
# quotes, with every quote character doubled (PowerShell also takes the
# typographic single quotes as quotes).
function ConvertTo-Literal([string]$Value) {
    return "'" + ($Value -replace "['\u2018\u2019\u201A\u201B]", '$0$0') + "'"
}

# The arguments that follow this script on the command line. Setup's call
# puts this script's path right after -File; the arguments after it are
# exactly the strings Setup passed. When the script was started some other
# way (from a PowerShell prompt, say), PowerShell's own $args serve instead.
function Get-ScriptArgument([object[]]$Fallback) {
    $all = [Environment]::GetCommandLineArgs()
    for ($i = 1; $i -lt $all.Length; $i++) {
        $full = $null
        try {
            $full = [System.IO.Path]::GetFullPath($all[$i])
        } catch {
            Write-Verbose -Message 'Not a path, so not this script.'
        }
        if ($full -and $full -ieq $PSCommandPath) {
            if ($i + 1 -ge $all.Length) { return ,@() }
            return ,@($all[($i + 1)..($all.Length - 1)])
        }
    }
    return ,@($Fallback | ForEach-Object { [string]$_ })
}

# -PbxDomain and one of -AuthKey and -AuthKeyFile, and -RegisterVersion when
# Setup gives it, each followed by its value, in any order. The value is the
# next argument whatever it looks like; a version must be one.
function Read-ScriptValue([string[]]$Arguments) {
    $names = @('-pbxdomain', '-authkey', '-authkeyfile', '-registerversion')
    $values = @{}
    for ($i = 0; $i -lt $Arguments.Length; $i += 2) {
        $name = $Arguments[$i].ToLowerInvariant()
        if ($i + 1 -ge $Arguments.Length -or $names -notcontains $name -or $values.ContainsKey($name)) { return $null }
        $values[$name] = $Arguments[$i + 1]
    }
    $keyValues = $values.Count
    if ($values.ContainsKey('-registerversion')) {
        if ($values['-registerversion'] -notmatch $VersionPattern) { return $null }
        $keyValues--
    }
    if (-not $values.ContainsKey('-pbxdomain') -or $keyValues -ne 2) { return $null }
    return $values
}

# 32 hexadecimal digits from the system's cryptographic generator: a name
# nobody can guess and create first.
function Get-RandomHex {
    $bytes = New-Object byte[] 16
    $generator = [System.Security.Cryptography.RandomNumberGenerator]::Create()
    try { $generator.GetBytes($bytes) } finally { $generator.Dispose() }
    return -join ($bytes | ForEach-Object { $_.ToString('x2') })
}

# For a file of this run in the user's temporary folder: full control for the
# user, SYSTEM and Administrators, nothing else, nothing inherited, owned by
# the user (the elevated copy checks that owner through its handle).
function Get-PrivateFileSecurity([System.Security.Principal.SecurityIdentifier]$User) {
    $security = New-Object System.Security.AccessControl.FileSecurity
    $security.SetAccessRuleProtection($true, $false)
    foreach ($sid in @($User, (New-Object System.Security.Principal.SecurityIdentifier('S-1-5-18')),
                       (New-Object System.Security.Principal.SecurityIdentifier('S-1-5-32-544')))) {
        $security.AddAccessRule((New-Object System.Security.AccessControl.FileSystemAccessRule($sid, 'FullControl', 'Allow')))
    }
    $security.SetOwner($User)
    return $security
}

# A new file of this run, created under a name that did not exist, with the
# private access list, deleted by Windows when this script's handle closes,
# also when the script is killed. Shared so that the elevated copy can open
# it while this handle stays open.
function Open-RunFile([string]$Prefix, [System.Security.Principal.SecurityIdentifier]$User) {
    $path = Join-Path -Path ([System.IO.Path]::GetTempPath()) -ChildPath ("$Prefix-$(Get-RandomHex).tmp")
    return New-Object System.IO.FileStream($path, [System.IO.FileMode]::CreateNew,
        [System.Security.AccessControl.FileSystemRights]'Read, Write, Delete', [System.IO.FileShare]'ReadWrite, Delete',
        4096, [System.IO.FileOptions]::DeleteOnClose, (Get-PrivateFileSecurity $User))
}

$values = Read-ScriptValue (Get-ScriptArgument $args)
if (-not $values) {
    Write-Step 'FAIL' 'Setup started the install script with unexpected arguments'
    exit 1
}
$PbxDomain = $values['-pbxdomain']
$AuthKey = $values['-authkey']
$AuthKeyFile = $values['-authkeyfile']
$RegisterVersion = $values['-registerversion']
# What install-offline.ps1 gets besides the domain and the key, by name.
$extra = @{}
if ($RegisterVersion) { $extra['RegisterVersion'] = $RegisterVersion }

# Setup's key file must still be there: when it is gone, Setup has ended the
# run, and nothing at all is done. Opened with sharing that allows Setup's
# own handle (read and delete), and checked to be no link before and after.
if ($null -ne $AuthKeyFile) {
    try {
        if ([System.IO.File]::GetAttributes($AuthKeyFile) -band $ReparsePoint) { throw 'it is a link' }
        $probe = New-Object System.IO.FileStream($AuthKeyFile, [System.IO.FileMode]::Open, [System.IO.FileAccess]::Read,
            [System.IO.FileShare]'ReadWrite, Delete')
        try {
            if ([System.IO.File]::GetAttributes($AuthKeyFile) -band $ReparsePoint) { throw 'it is a link' }
            if ($probe.Length -eq 0) { throw 'it is empty' }
        } finally {
            $probe.Dispose()
        }
    } catch {
        Write-Step 'FAIL' "The auth key file is gone or cannot be used, so Setup has ended this run: $($_.Exception.Message)"
        exit 2
    }
}

$principal = New-Object Security.Principal.WindowsPrincipal([Security.Principal.WindowsIdentity]::GetCurrent())
if ($principal.IsInRole([Security.Principal.WindowsBuiltInRole]::Administrator)) {
    # $LASTEXITCODE is global; it is set beforehand so that an installer that
    # ends without its own exit (a parse error, say) cannot pass for success.
    # The key stays in this process: the installer runs in it.
    $global:LASTEXITCODE = 9
    try {
        if ($null -ne $AuthKeyFile) { & $Installer -PbxDomain $PbxDomain -AuthKeyFile $AuthKeyFile @extra }
        else { & $Installer -PbxDomain $PbxDomain -AuthKey $AuthKey @extra }
    } catch {
        Write-Step 'FAIL' "Could not run the installer: $($_.Exception.Message)"
        exit 9
    }
    exit $global:LASTEXITCODE
}

Write-Step 'INFO' 'Requesting administrator approval to register the Kavro Proxy service'

$user = [Security.Principal.WindowsIdentity]::GetCurrent().User
$keyStream = $null
$resultStream = $null
try {
    # The elevated copy must not get the key on its command line, where
    # process auditing, PowerShell's own event log and the approval prompt's
    # details show it. It reads Setup's key file; by hand, this script makes
    # one of its own.
    if ($null -eq $AuthKeyFile) {
        $keyStream = Open-RunFile -Prefix 'kavro-key' -User $user
        $bytes = $Utf8.GetBytes($AuthKey)
        $keyStream.Write($bytes, 0, $bytes.Length)
        $keyStream.Flush()
        $AuthKeyFile = $keyStream.Name
    }
    # The elevated copy's console is hidden; its exit code and the failure
    # that did not reach the install log come back in this file.
    $resultStream = Open-RunFile -Prefix 'kavro-result' -User $user

    # The command is passed encoded: base64 has no character that the Windows
    # command line or PowerShell would interpret, and every value is a
    # single-quoted literal inside it. $LASTEXITCODE starts at 9 so that an
    # installer that cannot run reports failure, not success.
    $registration = if ($RegisterVersion) { "-RegisterVersion $(ConvertTo-Literal $RegisterVersion) " } else { '' }
    $command = "`$global:LASTEXITCODE = 9; try { & $(ConvertTo-Literal $Installer) " +
               "-PbxDomain $(ConvertTo-Literal $PbxDomain) -AuthKeyFile $(ConvertTo-Literal $AuthKeyFile) " +
               $registration +
               "-ResultFile $(ConvertTo-Literal $resultStream.Name) -InvokerSid $(ConvertTo-Literal $user.Value) } " +
               "catch { exit 9 }; exit `$global:LASTEXITCODE"
    $encoded = [Convert]::ToBase64String([System.Text.Encoding]::Unicode.GetBytes($command))

    # Process.Start with the "runas" verb through the shell raises the
    # Win32Exception itself, whose NativeErrorCode is 1223 (ERROR_CANCELLED)
    # exactly when the user chose No (Start-Process -Verb RunAs hides it in an
    # exception of its own). PowerShell is started by its full path in the
    # system folder, never found through PATH.
    $startInfo = New-Object System.Diagnostics.ProcessStartInfo
    $startInfo.FileName = Join-Path -Path ([Environment]::SystemDirectory) -ChildPath 'WindowsPowerShell\v1.0\powershell.exe'
    $startInfo.Arguments = "-NoProfile -NonInteractive -ExecutionPolicy Bypass -WindowStyle Hidden -EncodedCommand $encoded"
    $startInfo.Verb = 'runas'
    $startInfo.UseShellExecute = $true
    $startInfo.WindowStyle = [System.Diagnostics.ProcessWindowStyle]::Hidden

    # Process.Start returns only when the prompt has been answered, which may
    # take minutes; it runs in a second runspace so that this one can write a
    # heartbeat meanwhile.
    $runner = [PowerShell]::Create()
    try {
        [void]$runner.AddScript({
            param($Info)
            try { @{ Process = [System.Diagnostics.Process]::Start($Info) } } catch { @{ Failure = $_.Exception } }
        }).AddArgument($startInfo)
        $pending = $runner.BeginInvoke()
        while (-not $pending.AsyncWaitHandle.WaitOne($HeartbeatSeconds * 1000)) {
            Write-Console 'Still waiting for administrator approval...'
        }
        $outcome = @($runner.EndInvoke($pending)) | Select-Object -First 1
    } finally {
        $runner.Dispose()
    }
    if ($outcome -and $outcome.Failure) {
        # PowerShell wraps exceptions of .NET methods (MethodInvocationException);
        # the Win32Exception is further down the chain.
        $inner = $outcome.Failure
        while ($inner -and -not ($inner -is [System.ComponentModel.Win32Exception])) { $inner = $inner.InnerException }
        if ($inner -and $inner.NativeErrorCode -eq $ErrorCancelled) {
            Write-Step 'FAIL' 'Administrator approval was declined'
            exit $ErrorCancelled
        }
        Write-Step 'FAIL' "Could not start the installer with administrator rights: $($outcome.Failure.Message)"
        exit 1
    }
    $process = if ($outcome) { $outcome.Process } else { $null }
    if (-not $process) {
        Write-Step 'FAIL' 'Could not start the installer with administrator rights'
        exit 1
    }

    # The elevated installer writes its progress to the install log, which
    # Setup follows; here there is the wait, and what comes back.
    while (-not $process.WaitForExit($HeartbeatSeconds * 1000)) {
        Write-Console 'Still waiting for the elevated installer to finish...'
    }
    $code = $process.ExitCode

    [void]$resultStream.Seek(0, [System.IO.SeekOrigin]::Begin)
    $reader = New-Object System.IO.StreamReader($resultStream, $Utf8, $false, 4096, $true)
    $result = @{}
    foreach ($line in ($reader.ReadToEnd() -split "`r?`n")) {
        $at = $line.IndexOf('=')
        if ($at -gt 0) { $result[$line.Substring(0, $at)] = $line.Substring($at + 1) }
    }
    if ($code -ne 0) {
        if ($result['fail']) {
            # A failure the elevated copy could not log (its log was not safe
            # yet); those that it logged Setup has read there.
            Write-Step 'FAIL' $result['fail']
        } elseif ($code -eq $ErrorPolicy) {
            Write-Step 'FAIL' ('An application control policy (AppLocker or Windows Defender Application Control) ' +
                'runs Windows PowerShell in Constrained Language Mode for administrators on this PC, where the ' +
                'install script cannot register the service. Ask your administrator to allow the signed Kavro ' +
                'Proxy install scripts, then run Setup again.')
        } elseif (-not $result.ContainsKey('exit')) {
            Write-Step 'FAIL' "The elevated installer ended with exit code $code before it could report why"
        }
    }
    exit $code
} catch {
    Write-Step 'FAIL' "Could not hand the installation over to an elevated PowerShell: $($_.Exception.Message)"
    exit 1
} finally {
    # Closing deletes both files (delete on close); Setup's own key file is
    # Setup's to delete.
    if ($resultStream) { $resultStream.Dispose() }
    if ($keyStream) { $keyStream.Dispose() }
}
