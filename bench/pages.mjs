// The benches' pages, several in one engine side by side.

// Opens `url` beside the pages opened before (`earlier`, each { page }), and gives it with
// `use()`, which makes it the one in front: Firefox's page in a tab behind another waits long for
// its frames, and WebKit's driver drives one session at a time, the other pages in windows of it.
export async function openBeside(engine, url, earlier) {
  let page;
  if (engine.name === 'webkit' && earlier.length > 0) {
    const driver = earlier[0].page.selenium;
    await driver.switchTo().newWindow('window');
    await driver.get(url);
    page = { ...earlier[0].page, close: () => driver.close() };
  } else {
    page = await engine.open(url);
  }
  const handle = engine.name === 'webkit' ? await page.selenium.getWindowHandle() : null;
  const use = { chromium: async () => {}, firefox: () => page.puppeteer.bringToFront(),
    webkit: () => page.selenium.switchTo().window(handle) }[engine.name];
  return { page, use };
}
