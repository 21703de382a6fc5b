"""What the desktop end-to-end tests and the window benches share: a WebDriver client for the real
window (`webdriver`) and the processes it starts (`processes`)."""
