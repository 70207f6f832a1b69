// Evaluates an expression in a page of a running WebKitGTK program through
// WebKit's remote inspector (the program started with
// WEBKIT_INSPECTOR_HTTP_SERVER=HOST:PORT) and prints its value as JSON; a
// promise is awaited. Needs Node's WebSocket (Node 22, or --experimental-websocket).
// Usage: ask_page.mjs HOST:PORT PAGE_URL EXPRESSION
const [host, pageUrl, expression] = process.argv.slice(2);

const fail = (message) => {
  console.error(`ask_page: ${message}`);
  process.exit(1);
};
setTimeout(() => fail("no answer within 10 s"), 10000).unref();

// The inspector's index lists each page with its URL and socket path.
const index = await (await fetch(`http://${host}/`)).text();
const socket = [
  ...index.matchAll(
    /<div class="targeturl">([^<]*)<\/div>.*?\/socket\/(\d+\/\d+)\/WebPage/g,
  ),
].find((m) => m[1] === pageUrl)?.[2];
if (!socket) fail(`no page ${pageUrl} in the inspector's list`);

const ws = new WebSocket(`ws://${host}/socket/${socket}/WebPage`);
let target;
let nextId = 1;
const waiting = new Map();
// Messages to the page go through its target; answers come back the same way.
const send = (method, params) =>
  new Promise((resolve) => {
    const id = nextId++;
    waiting.set(id, resolve);
    const message = JSON.stringify({ id, method, params });
    ws.send(
      JSON.stringify({
        id,
        method: "Target.sendMessageToTarget",
        params: { targetId: target, message },
      }),
    );
  });
ws.onerror = () => fail("the inspector's socket failed");
ws.onmessage = async (event) => {
  const m = JSON.parse(event.data);
  if (m.method === "Target.dispatchMessageFromTarget") {
    const inner = JSON.parse(m.params.message);
    const resolve = waiting.get(inner.id);
    waiting.delete(inner.id);
    if (resolve) resolve(inner);
    return;
  }
  if (m.method !== "Target.targetCreated" || target) return;
  target = m.params.targetInfo.targetId;
  const evaluated = await send("Runtime.evaluate", {
    expression: `Promise.resolve(${expression})`,
  });
  const promise = evaluated.result?.result;
  if (!promise?.objectId)
    fail(`the page could not evaluate it: ${JSON.stringify(evaluated)}`);
  const settled = await send("Runtime.awaitPromise", {
    promiseObjectId: promise.objectId,
    returnByValue: true,
  });
  if (!settled.result || settled.result.wasThrown)
    fail(`the page threw: ${JSON.stringify(settled)}`);
  console.log(JSON.stringify(settled.result.result.value ?? null));
  ws.close();
  process.exit(0);
};
