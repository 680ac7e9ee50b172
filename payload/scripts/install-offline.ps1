# Installs and starts the KavroProxy service.
