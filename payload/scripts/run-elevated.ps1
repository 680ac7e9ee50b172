# Runs install-offline.ps1 beside this script with administrator rights:
# directly when this PowerShell already has them, otherwise through the
# Windows elevation prompt. Setup starts it as
#
#   powershell.exe -NoProfile -ExecutionPolicy Bypass -File run-elevated.ps1 -PbxDomain <domain> -AuthKey <key>
#
# Exit code: that of install-offline.ps1 (0 = service installed and running);
# 1223 when the elevation prompt was declined; 1 when the arguments are not
# the two above or the elevated copy could not be started for another reason.
#
# There is deliberately no param() block. With -File, powershell.exe turns
# every argument that starts with a dash into a parameter name, and one with a
# colon into a name and a value, before any script sees it: an auth key such
# as "-Xk9..." or "-ab:cd" would never reach a declared -AuthKey parameter.
# The values are taken from the process's own command line instead (see
# Get-ScriptArguments), which Windows splits exactly as Setup quoted it.

$ErrorActionPreference = 'Stop'
$InstallDir = Split-Path -Parent $MyInvocation.MyCommand.Path
$Installer = Join-Path $InstallDir 'install-offline.ps1'
$LogDir = Join-Path $InstallDir 'logs'
$InstallLog = Join-Path $LogDir 'install.log'
$ErrorCancelled = 1223

# Setup reads standard output and error in the system's ANSI code page;
# Windows PowerShell writes redirected output in the OEM code page unless told
# otherwise, which garbles every non-ASCII character of a localized error.
# Encoding.Default is the ANSI code page in .NET Framework. Without a console
# (the setter then fails) there is nothing to garble.
try { [Console]::OutputEncoding = [System.Text.Encoding]::Default } catch { }

# One line of text: exception messages from Windows and .NET may span several
# lines, and Setup shows only one line as the reason of a failure.
function ConvertTo-OneLine([string]$Text) {
    return ($Text -replace '\s+', ' ').Trim()
}

# Setup follows the install log and the console alike and shows both, so each
# step goes to exactly one of them: the log, or the console when the log
# cannot be written (no write access to the install folder yet, or a link
# where the logs folder should be).
function Write-Step([string]$Tag, [string]$Text) {
    $line = "[$Tag] $(ConvertTo-OneLine $Text)"
    try {
        $logs = Get-Item -LiteralPath $LogDir -Force -ErrorAction SilentlyContinue
        if (-not $logs -or ($logs.Attributes -band [System.IO.FileAttributes]::ReparsePoint)) { throw 'no log folder' }
        $log = Get-Item -LiteralPath $InstallLog -Force -ErrorAction SilentlyContinue
        if ($log -and ($log.Attributes -band [System.IO.FileAttributes]::ReparsePoint)) { throw 'log is a link' }
        [System.IO.File]::AppendAllText($InstallLog, $line + "`r`n", (New-Object System.Text.UTF8Encoding($false)))
    } catch {
        Write-Output $line
    }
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
function Get-ScriptArguments([object[]]$Fallback) {
    $all = [Environment]::GetCommandLineArgs()
    for ($i = 1; $i -lt $all.Length; $i++) {
        $full = $null
        try { $full = [System.IO.Path]::GetFullPath($all[$i]) } catch { }
        if ($full -and $full -ieq $PSCommandPath) {
            if ($i + 1 -ge $all.Length) { return ,@() }
            return ,@($all[($i + 1)..($all.Length - 1)])
        }
    }
    return ,@($Fallback | ForEach-Object { [string]$_ })
}

# -PbxDomain and -AuthKey, each followed by its value, in either order. The
# value is the next argument whatever it looks like.
function Read-Values([string[]]$Arguments) {
    $values = @{}
    for ($i = 0; $i -lt $Arguments.Length; $i += 2) {
        $name = $Arguments[$i]
        if ($i + 1 -ge $Arguments.Length -or ($name -ine '-PbxDomain' -and $name -ine '-AuthKey') -or
            $values.ContainsKey($name.ToLowerInvariant())) { return $null }
        $values[$name.ToLowerInvariant()] = $Arguments[$i + 1]
    }
    if ($values.Count -ne 2) { return $null }
    return $values
}

$values = Read-Values (Get-ScriptArguments $args)
if (-not $values) {
    Write-Step 'FAIL' 'Setup started the install script with unexpected arguments'
    exit 1
}
$PbxDomain = $values['-pbxdomain']
$AuthKey = $values['-authkey']

$principal = New-Object Security.Principal.WindowsPrincipal([Security.Principal.WindowsIdentity]::GetCurrent())
if ($principal.IsInRole([Security.Principal.WindowsBuiltInRole]::Administrator)) {
    # $LASTEXITCODE is global; it is set beforehand so that an installer that
    # ends without its own exit (a parse error, say) cannot pass for success.
    $global:LASTEXITCODE = 9
    try {
        & $Installer -PbxDomain $PbxDomain -AuthKey $AuthKey
    } catch {
        Write-Step 'FAIL' "Could not run the installer: $($_.Exception.Message)"
        exit 9
    }
    exit $global:LASTEXITCODE
}

Write-Step 'INFO' 'Requesting administrator approval to register the Kavro Proxy service'

# The elevated copy must not get the key on its command line, where process
# auditing and the approval prompt's details show it. It goes into a file
# that only this user, SYSTEM and administrators can open, created new (never
# through an existing name or link) in this user's temporary folder: the
# install folder may already belong to administrators, and then this
# unelevated copy cannot write there. install-offline.ps1 reads the file and
# deletes it at once; the finally block below deletes it whatever happens.
$keyFile = Join-Path ([System.IO.Path]::GetTempPath()) ('kavro-' + [System.IO.Path]::GetRandomFileName())
try {
    $security = New-Object System.Security.AccessControl.FileSecurity
    $security.SetAccessRuleProtection($true, $false)
    foreach ($sid in @([Security.Principal.WindowsIdentity]::GetCurrent().User,
                       (New-Object System.Security.Principal.SecurityIdentifier('S-1-5-18')),
                       (New-Object System.Security.Principal.SecurityIdentifier('S-1-5-32-544')))) {
        $security.AddAccessRule((New-Object System.Security.AccessControl.FileSystemAccessRule($sid, 'FullControl', 'Allow')))
    }
    $bytes = (New-Object System.Text.UTF8Encoding($false)).GetBytes($AuthKey)
    $stream = New-Object System.IO.FileStream($keyFile, [System.IO.FileMode]::CreateNew,
        [System.Security.AccessControl.FileSystemRights]::Write, [System.IO.FileShare]::None, 4096,
        [System.IO.FileOptions]::None, $security)
    try { $stream.Write($bytes, 0, $bytes.Length) } finally { $stream.Dispose() }

    # The command is passed encoded: base64 has no character that the Windows
    # command line or PowerShell would interpret, and the domain and the key
    # file's path are single-quoted literals inside it. $LASTEXITCODE starts
    # at 9 so that an installer that cannot run reports failure, not success.
    $command = "`$global:LASTEXITCODE = 9; try { & $(ConvertTo-Literal $Installer) " +
               "-PbxDomain $(ConvertTo-Literal $PbxDomain) -AuthKeyFile $(ConvertTo-Literal $keyFile) } " +
               "catch { exit 9 }; exit `$global:LASTEXITCODE"
    $encoded = [Convert]::ToBase64String([System.Text.Encoding]::Unicode.GetBytes($command))

    # Start-Process -Verb RunAs hides the Win32 error of a declined prompt in
    # an exception of its own; Process.Start with the "runas" verb through
    # the shell raises the Win32Exception itself, whose NativeErrorCode is
    # 1223 (ERROR_CANCELLED) exactly when the user chose No. PowerShell is
    # started by its full path in the system folder, never found through PATH.
    $startInfo = New-Object System.Diagnostics.ProcessStartInfo
    $startInfo.FileName = Join-Path ([Environment]::SystemDirectory) 'WindowsPowerShell\v1.0\powershell.exe'
    $startInfo.Arguments = "-NoProfile -NonInteractive -ExecutionPolicy Bypass -WindowStyle Hidden -EncodedCommand $encoded"
    $startInfo.Verb = 'runas'
    $startInfo.UseShellExecute = $true
    $startInfo.WindowStyle = [System.Diagnostics.ProcessWindowStyle]::Hidden

    try {
        $process = [System.Diagnostics.Process]::Start($startInfo)
    } catch {
        # PowerShell wraps exceptions of .NET methods (MethodInvocationException);
        # the Win32Exception is further down the chain.
        $inner = $_.Exception
        while ($inner -and -not ($inner -is [System.ComponentModel.Win32Exception])) { $inner = $inner.InnerException }
        if ($inner -and $inner.NativeErrorCode -eq $ErrorCancelled) {
            Write-Step 'FAIL' 'Administrator approval was declined'
            exit $ErrorCancelled
        }
        Write-Step 'FAIL' "Could not start the installer with administrator rights: $($_.Exception.Message)"
        exit 1
    }
    if (-not $process) {
        Write-Step 'FAIL' 'Could not start the installer with administrator rights'
        exit 1
    }

    # The elevated installer writes its progress to the install log, which
    # Setup follows; here there is only the wait.
    $process.WaitForExit()
    exit $process.ExitCode
} catch {
    Write-Step 'FAIL' "Could not hand the installation over to an elevated PowerShell: $($_.Exception.Message)"
    exit 1
} finally {
    # Runs on exit as well. Normally the elevated installer has deleted the
    # file already.
    try { [System.IO.File]::Delete($keyFile) } catch { }
}
