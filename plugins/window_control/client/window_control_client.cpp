// The application module's side of the window-control plug-in.
