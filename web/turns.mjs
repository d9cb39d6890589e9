// Turns of the page's work between which it answers (input, timers, drawing). A turn ends with a
// message to the page itself, not a timer: a browser holds back a timer set from another's turn
// by 4 ms or more, and a card's worth of turns would wait that long each.

// Resolves in a turn of its own, once the page has answered.
export function nextTurn() {
  return new Promise((resolve) => {
    const channel = new MessageChannel();
    channel.port1.onmessage = () => {
      channel.port1.close();
      resolve();
    };
    channel.port2.postMessage(null);
  });
}

// How long the page's script goes on at most before it lets the page answer.
export const turnLength = 10;

// Resolves at once, or, once the page's script has gone on for `turnLength` ms since it last let
// the page answer, after letting it. Runs whose reads answer at once go on in the same turn, one
// after another: a card's worth would keep the page from answering for seconds.
let answered = performance.now();
let answering = null;
export function answerWhenDue() {
  if (performance.now() - answered < turnLength) return undefined;
  answering ??= nextTurn().then(() => {
    answered = performance.now();
    answering = null;
  });
  return answering;
}
