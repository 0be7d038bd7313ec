// A small unbounded blocking queue of pointers, one mutex and one condition variable;
// threads hand objects over through it and keep shared lists of live objects in it.
#pragma once

#include <pthread.h>
#include <atomic>
#include <list>

template <typename T>
class ThreadQueue {
public:
    ThreadQueue() : n_size(0)
    {
        pthread_mutex_init(&m_mutex, nullptr);
        pthread_cond_init(&m_condv, nullptr);
    }

    ~ThreadQueue()
    {
        pthread_mutex_destroy(&m_mutex);
        pthread_cond_destroy(&m_condv);
    }

    ThreadQueue(const ThreadQueue&) = delete;
    ThreadQueue& operator=(const ThreadQueue&) = delete;

    void add(T item)
    {
        pthread_mutex_lock(&m_mutex);
        m_queue.push_back(item);
        ++n_size;
        pthread_cond_signal(&m_condv);
        pthread_mutex_unlock(&m_mutex);
    }

    // The oldest item, waiting while the queue is empty.
    T remove()
    {
        pthread_mutex_lock(&m_mutex);
        waitForItem();
        T item = m_queue.front();
        m_queue.pop_front();
        --n_size;
        pthread_mutex_unlock(&m_mutex);
        return item;
    }

    // Removes every entry equal to item. It does not wait: an item that is not queued,
    // on an empty queue too, leaves the queue as it is.
    void remove(T item)
    {
        pthread_mutex_lock(&m_mutex);
        size_t before = m_queue.size();
        m_queue.remove(item);
        n_size -= static_cast<int>(before - m_queue.size());
        pthread_mutex_unlock(&m_mutex);
    }

    // The entry at 0-based position num (it stays queued), or null past the end; waits
    // while the queue is empty.
    T getAt(int num)
    {
        pthread_mutex_lock(&m_mutex);
        waitForItem();
        T item = nullptr;
        if (num >= 0 && num < static_cast<int>(m_queue.size())) {
            auto it = m_queue.begin();
            std::advance(it, num);
            item = *it;
        }
        pthread_mutex_unlock(&m_mutex);
        return item;
    }

    // Read without the mutex: the value may be stale by the time it is used.
    int size() const { return n_size.load(std::memory_order_relaxed); }

private:
    void waitForItem()
    {
        while (m_queue.empty())
            pthread_cond_wait(&m_condv, &m_mutex);
    }

    std::atomic<int> n_size;
    std::list<T> m_queue;
    pthread_mutex_t m_mutex;
    pthread_cond_t m_condv;
};
