// The application module's side of the screen-information plug-in.
